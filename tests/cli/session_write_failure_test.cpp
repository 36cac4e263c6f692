// A session whose storage refuses a write (a full disk, a file-size limit) stops being written:
// the real velk-cli says once on standard error what failed and how many cycles are safe, writes
// the CSV of what was stored, and exits 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "core/store/session_reader.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::fileText;
using test::runCli;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

class SessionWriteFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::freshTestDirectory("velk-write-failure");
    capture = dir / "hall.cap";
    ASSERT_EQ(runCli({{"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                       "--cycles", "400", "--seed", "3"},
                      dir / "simulate.out",
                      dir / "simulate.err"}),
              0);
  }
  void TearDown() override {
    if (mounted) ::umount(small.c_str());
    fs::remove_all(dir);
  }

  // Replays into `session`; checks the failure is said once, the CSV holds exactly what the
  // session kept, and returns standard error.
  std::string replayFailing(const fs::path& session, std::optional<rlim_t> fileSizeLimit) {
    const fs::path csv = dir / "hall.csv";
    CliRun run{{"replay", capture.string(), "--csv", csv.string(), "--session", session.string()},
               dir / "replay.out",
               dir / "replay.err"};
    run.fileSizeLimit = fileSizeLimit;
    EXPECT_EQ(runCli(run), 1) << fileText(dir / "replay.err");
    const std::string err = fileText(dir / "replay.err");
    EXPECT_EQ(occurrences(err, "Not saving: "), 1u) << err;
    EXPECT_NE(err.find("cycles are safe in " + session.string()), std::string::npos) << err;
    // Not one failed line per cycle: the first failure stops the writing.
    EXPECT_LE(occurrences(fileText(dir / "replay.out"), " failed: "), 2u);

    // What the CSV holds is what the session kept.
    const fs::path again = dir / "again.csv";
    EXPECT_EQ(runCli({{"export", session.string(), "--csv", again.string()},
                      dir / "export.out",
                      dir / "export.err"}),
              0)
        << fileText(dir / "export.err");
    EXPECT_EQ(fileText(csv), fileText(again));
    EXPECT_GT(fileText(csv).size(), 1000u);
    return err;
  }

  fs::path dir;
  fs::path capture;
  fs::path small;
  bool mounted = false;
};

// A real full disk: a 1 MiB tmpfs, where the test may mount one (as root).
TEST_F(SessionWriteFailure, AFullDiskIsAFailureWithTheStoredCyclesKept) {
  small = dir / "small";
  fs::create_directories(small);
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here; the file-size limit test covers the failure";
  mounted = true;
  const std::string err = replayFailing(small / "hall.velk", std::nullopt);
  EXPECT_NE(err.find("Not saving: disk full"), std::string::npos) << err;
}

// A file-size limit (ulimit -f): no SIGXFSZ death, the same failure in words.
TEST_F(SessionWriteFailure, AFileSizeLimitIsAFailureNotASignal) {
  const std::string err = replayFailing(dir / "hall.velk", rlim_t{1024 * 1024});
  EXPECT_NE(err.find("Not saving: file size limit reached"), std::string::npos) << err;
}

// Without --session the cycles live in a temporary session beside the CSV: they are safe only once
// the CSV holds them. On a disk too small for both, the CSV cannot be written, and the line says
// that no cycle is safe, never that they are safe in the CSV.
TEST_F(SessionWriteFailure, AFullDiskWithoutASessionSaysNoCycleIsSafe) {
  small = dir / "small";
  fs::create_directories(small);
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  mounted = true;
  const fs::path csv = small / "hall.csv";
  const test::CliOutcome outcome =
      test::runCliIn(dir, {"replay", capture.string(), "--csv", csv.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(occurrences(outcome.err, "Not saving: disk full"), 1u) << outcome.err;
  EXPECT_NE(outcome.err.find("no cycle is safe in the CSV " + csv.string() +
                             ", which could not be written"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("cycles are safe"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(csv));
}

// A session whose file or folder is removed while the replay writes it is a failed write at the
// next commit: said once, with no cycle called safe, and the replay exits 1.
TEST_F(SessionWriteFailure, ASessionWhoseFileGoesIsAFailedWriteAtOnce) {
  const fs::path longCapture = dir / "long.cap";
  ASSERT_EQ(
      runCli({{"simulate", "--out", longCapture.string(), "--truth", (dir / "long.json").string(),
               "--anchors", "4", "--tags", "2", "--cycles", "3000", "--seed", "5"},
              dir / "simulate.out",
              dir / "simulate.err"}),
      0);
  struct Case {
    std::string name;
    bool wholeFolder;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"folder", true, "the session's folder was removed"},
      {"file", false, "the session file was removed or replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    const fs::path session = folder / "live.velk";
    const fs::path out = dir / (c.name + ".out");
    const fs::path err = dir / (c.name + ".err");
    // The capture comes through a pipe, its second half only once the file is gone: the replay
    // cannot have finished before, however busy the machine.
    int feed[2];
    ASSERT_EQ(::pipe2(feed, O_CLOEXEC), 0);  // the child keeps only the read end, as its input
    test::CliRun run{
        {"replay", "-", "--csv", (dir / (c.name + ".csv")).string(), "--session", session.string()},
        out,
        err};
    run.standardInput = feed[0];
    const pid_t writer = test::startCli(run);
    ::close(feed[0]);
    const std::string bytes = fileText(longCapture);
    const auto writeAll = [&feed](std::string_view part) {
      while (!part.empty()) {
        const ssize_t wrote = ::write(feed[1], part.data(), part.size());
        if (wrote <= 0) return false;
        part.remove_prefix(static_cast<std::size_t>(wrote));
      }
      return true;
    };
    const std::size_t half = bytes.size() / 2;
    ASSERT_TRUE(writeAll(std::string_view(bytes).substr(0, half)));
    bool started = false;
    for (int i = 0; i < 3000 && !started; ++i) {
      try {
        started = SessionReader(session).rowCount() > 500;
      } catch (const std::exception&) {
      }
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    if (c.wholeFolder) {
      // Gone at once: removing its files first would let a commit see the file gone while the
      // folder is still there.
      const fs::path gone = folder.string() + ".gone";
      fs::rename(folder, gone);
      fs::remove_all(gone);
    } else {
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(session.string() + suffix);
    }
    // The writer may already have stopped reading once it saw the failure.
    ::signal(SIGPIPE, SIG_IGN);
    writeAll(std::string_view(bytes).substr(half));
    ::close(feed[1]);
    EXPECT_EQ(test::waitForCli(writer), 1);
    const std::string said = fileText(err);
    EXPECT_EQ(occurrences(said, "Not saving: " + c.says + " \u2014 no cycle is safe in " +
                                    session.string()),
              1u)
        << said;
    EXPECT_EQ(occurrences(said, "Not saving: "), 1u) << said;
    EXPECT_EQ(occurrences(fileText(out), "is no longer the file being written"), 1u);
  }
}

}  // namespace
}  // namespace velk
