#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "core/store/session_reader.h"

// Sessions written and read by real velk-cli processes: one writer per session, readers that
// change nothing, and every --csv that would destroy an input refused.
namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using Outcome = test::CliOutcome;

std::string contents(const fs::path& path) {
  return test::fileText(path);
}

class SessionWriters : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::freshTestDirectory("velk-writers"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }

  // Starts velk-cli; its standard output and error go to files named after `name`.
  pid_t start(const std::vector<std::string>& args, const std::string& name) {
    return test::startCli({args, dir / (name + ".out"), dir / (name + ".err")});
  }
  Outcome finish(pid_t pid, const std::string& name) {
    const int status = test::waitForCli(pid);
    return {status, contents(dir / (name + ".out")), contents(dir / (name + ".err"))};
  }
  Outcome run(const std::vector<std::string>& args, const std::string& name = "run") {
    return test::runCliIn(dir, args, name);
  }

  // A capture whose replay takes a few seconds, made once per test.
  fs::path longCapture() {
    const fs::path capture = dir / "long.cap";
    EXPECT_EQ(run({"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                   "--anchors", "4", "--tags", "2", "--cycles", "3000", "--seed", "5"})
                  .status,
              0);
    return capture;
  }
  fs::path shortCapture() {
    const fs::path capture = dir / "short.cap";
    EXPECT_EQ(run({"simulate", "--out", capture.string(), "--truth", (dir / "s.json").string(),
                   "--anchors", "4", "--tags", "2", "--cycles", "300", "--seed", "7"})
                  .status,
              0);
    return capture;
  }
  // Waits until the session holds at least `rows` rows; false when the writer never got there.
  static bool waitForRows(const fs::path& session, std::int64_t rows) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < giveUp) {
      try {
        if (SessionReader(session).rowCount() >= rows) return true;
      } catch (const std::exception&) {
        // Not created yet.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  fs::path dir;
};

// A second replay on a session a first replay writes is refused with exit 2, with or without
// --overwrite, naming the file and the process that holds it; the first replay's session and CSV
// hold only its own rows.
TEST_F(SessionWriters, ASecondReplayOnAHeldSessionIsRefused) {
  const fs::path capture = longCapture();
  const fs::path other = shortCapture();
  const fs::path session = dir / "held.velk";
  const pid_t first = start({"replay", capture.string(), "--csv", (dir / "first.csv").string(),
                             "--session", session.string()},
                            "first");
  ASSERT_TRUE(waitForRows(session, 2000));

  const Outcome overwrite = run({"replay", other.string(), "--csv", (dir / "second.csv").string(),
                                 "--session", session.string(), "--overwrite"},
                                "second");
  const Outcome plain = run({"replay", other.string(), "--csv", (dir / "third.csv").string(),
                             "--session", session.string()},
                            "third");
  const Outcome firstOutcome = finish(first, "first");
  ASSERT_EQ(firstOutcome.status, 0) << firstOutcome.err;

  EXPECT_EQ(overwrite.status, 2) << overwrite.err;
  EXPECT_THAT(overwrite.err,
              HasSubstr(session.string() + " is being written by velk-cli, process " +
                        std::to_string(first)));
  EXPECT_FALSE(fs::exists(dir / "second.csv"));
  EXPECT_EQ(plain.status, 2) << plain.err;
  EXPECT_FALSE(fs::exists(dir / "third.csv"));
  // The session holds exactly what the first replay wrote.
  const Outcome exported = run({"export", session.string(), "--csv", (dir / "after.csv").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(contents(dir / "after.csv"), contents(dir / "first.csv"));
}

// Once the writer is done, --overwrite replaces the session: the lock is free again.
TEST_F(SessionWriters, OverwriteReplacesASessionNobodyWrites) {
  const fs::path capture = shortCapture();
  const fs::path session = dir / "done.velk";
  ASSERT_EQ(run({"replay", capture.string(), "--csv", (dir / "a.csv").string(), "--session",
                 session.string()})
                .status,
            0);
  const Outcome again = run({"replay", capture.string(), "--csv", (dir / "b.csv").string(),
                             "--session", session.string(), "--overwrite"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(contents(dir / "a.csv"), contents(dir / "b.csv"));
}

// A replay that stops before its first statement (a --timing file it cannot write) leaves no
// session file behind, so the next replay needs no --overwrite (which an existing file, an empty
// one too, would need).
TEST_F(SessionWriters, AnEmptySessionLeftBehindIsNoObstacle) {
  const fs::path capture = shortCapture();
  const fs::path session = dir / "empty.velk";
  const Outcome failed =
      run({"replay", capture.string(), "--csv", (dir / "a.csv").string(), "--session",
           session.string(), "--timing", (dir / "no" / "such" / "dir" / "t.txt").string()});
  ASSERT_EQ(failed.status, 1) << failed.err;
  EXPECT_FALSE(fs::exists(session));
  const Outcome again = run({"replay", capture.string(), "--csv", (dir / "b.csv").string(),
                             "--session", session.string()});
  EXPECT_EQ(again.status, 0) << again.err;
}

// An export while a replay writes the session shows the cycles committed when it started: the
// first rows of the finished table, whole; the writer goes on undisturbed.
TEST_F(SessionWriters, AnExportWhileTheWriterRunsIsASnapshot) {
  const fs::path capture = longCapture();
  const fs::path session = dir / "live.velk";
  const pid_t writer = start({"replay", capture.string(), "--csv", (dir / "final.csv").string(),
                              "--session", session.string()},
                             "writer");
  ASSERT_TRUE(waitForRows(session, 3000));
  const Outcome exported = run({"export", session.string(), "--csv", (dir / "live.csv").string()});
  const Outcome checked = run({"check", session.string()}, "check");
  const Outcome writerOutcome = finish(writer, "writer");
  ASSERT_EQ(writerOutcome.status, 0) << writerOutcome.err;
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;

  std::istringstream live(contents(dir / "live.csv"));
  std::istringstream final(contents(dir / "final.csv"));
  std::string liveLine;
  std::string finalLine;
  std::size_t lines = 0;
  while (std::getline(live, liveLine)) {
    ASSERT_TRUE(std::getline(final, finalLine));
    // Ids, cycles, periods and devices are fixed when a row is inserted; positions and tracks
    // may be updated after the snapshot.
    const auto head = [](const std::string& line) {
      std::size_t at = 0;
      for (int field = 0; field < 4 && at != std::string::npos; ++field)
        at = line.find(',', at + 1);
      return line.substr(0, at);
    };
    ASSERT_EQ(head(liveLine), head(finalLine)) << "line " << lines;
    ++lines;
  }
  EXPECT_GT(lines, 3000u);
  EXPECT_TRUE(std::getline(final, finalLine)) << "the export waited for the writer to finish";
}

// A session whose replay was killed: exporting and checking it leaves the session, its WAL and
// the WAL's index byte-identical, and the export holds the committed rows.
TEST_F(SessionWriters, ReadingACrashedSessionChangesNoByte) {
  const fs::path capture = longCapture();
  const fs::path session = dir / "crashed.velk";
  const pid_t writer = start({"replay", capture.string(), "--csv", (dir / "never.csv").string(),
                              "--session", session.string()},
                             "writer");
  ASSERT_TRUE(waitForRows(session, 3000));
  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  ASSERT_EQ(finish(writer, "writer").status, -SIGKILL);
  const std::vector<fs::path> files = {session, session.string() + "-wal",
                                       session.string() + "-shm"};
  std::vector<std::string> before;
  for (const fs::path& file : files) {
    ASSERT_TRUE(fs::exists(file)) << file;
    before.push_back(contents(file));
  }
  ASSERT_GT(before[1].size(), 0u) << "the WAL holds the last commits";

  const Outcome exported = run({"export", session.string(), "--csv", (dir / "out.csv").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const Outcome checked = run({"check", session.string()}, "check");
  EXPECT_EQ(checked.status, 0) << checked.out;
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(contents(files[i]) == before[i]) << files[i] << " changed";
  const std::string csv = contents(dir / "out.csv");
  EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 3000);
}

// Every --csv that names an input, spelled as given, through another path or a link, is refused
// with exit 2 before anything is written; the inputs stay as they were.
TEST_F(SessionWriters, ACsvThatWouldDestroyAnInputIsRefused) {
  const fs::path capture = shortCapture();
  const fs::path session = dir / "kept.velk";
  ASSERT_EQ(run({"replay", capture.string(), "--csv", (dir / "kept.csv").string(), "--session",
                 session.string()})
                .status,
            0);
  fs::create_symlink(session, dir / "link.velk");
  // The -wal and -shm of a session that has none yet are compared as paths.
  const fs::path fresh = dir / "fresh.velk";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string reason;
  };
  const std::string sub = (dir / "sub" / "..").string() + "/";
  const std::vector<Case> cases = {
      {"export over the session",
       {"export", session.string(), "--csv", session.string()},
       "is the session file itself"},
      {"export over its -wal",
       {"export", session.string(), "--csv", session.string() + "-wal"},
       "-wal"},
      {"export over its -shm",
       {"export", session.string(), "--csv", session.string() + "-shm"},
       "-shm"},
      {"export over a link to the session",
       {"export", session.string(), "--csv", (dir / "link.velk").string()},
       "is the session file itself"},
      {"replay over the capture",
       {"replay", capture.string(), "--csv", capture.string()},
       "is the capture itself"},
      {"replay over the session",
       {"replay", capture.string(), "--session", session.string(), "--overwrite", "--csv",
        sub + "kept.velk"},
       "is the session file itself"},
      {"replay over a new session's -wal",
       {"replay", capture.string(), "--session", fresh.string(), "--csv", fresh.string() + "-wal"},
       "-wal"},
      {"replay over a new session's -shm",
       {"replay", capture.string(), "--session", fresh.string(), "--csv", fresh.string() + "-shm"},
       "-shm"},
      {"replay over the session's -wal",
       {"replay", capture.string(), "--session", session.string(), "--overwrite", "--csv",
        session.string() + "-wal"},
       "-wal"},
  };
  fs::create_directories(dir / "sub");
  const std::string sessionBytes = contents(session);
  const std::string captureBytes = contents(capture);
  for (const Case& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2) << c.name << ": " << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.reason)) << c.name;
  }
  EXPECT_TRUE(contents(session) == sessionBytes);
  EXPECT_TRUE(contents(capture) == captureBytes);
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(run({"check", session.string()}).status, 0);
}

// A session (or any SQLite file) given to replay as its capture is refused, pointing to export.
TEST_F(SessionWriters, ReplayRefusesASessionAsItsCapture) {
  const fs::path capture = shortCapture();
  const fs::path session = dir / "s.velk";
  ASSERT_EQ(run({"replay", capture.string(), "--csv", (dir / "a.csv").string(), "--session",
                 session.string()})
                .status,
            0);
  const Outcome outcome = run({"replay", session.string(), "--csv", (dir / "b.csv").string()});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr(session.string() + " is an SQLite database"));
  EXPECT_THAT(outcome.err, HasSubstr("velk-cli export"));
  EXPECT_FALSE(fs::exists(dir / "b.csv"));
}

}  // namespace
}  // namespace velk
