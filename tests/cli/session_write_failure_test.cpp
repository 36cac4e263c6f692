// A session whose storage refuses a write (a full disk, a file-size limit) stops being written:
// the real velk-cli says once on standard error what failed and how many cycles are safe, writes
// the CSV of what was stored, and exits 1.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cli/cli_process.h"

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

}  // namespace
}  // namespace velk
