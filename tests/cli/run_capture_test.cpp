// `velk-cli run --capture`: a timed capture played as the receiver, through the whole live path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "cli/cli_process.h"
#include "cli/csv_table.h"
#include "core/capture/capture.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using test::columnOf;
using test::expectColumnsFixedAtInsertEqual;
using test::fileText;
using test::readCsv;
using test::runCliIn;

class RunCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::freshTestDirectory("velk-run-capture");
    capture = dir / "scene.cap";
    // 40 cycles of 80 ms: a few seconds of wall clock.
    const auto simulated =
        runCliIn(dir,
                 {"simulate", "--out", capture.string(), "--truth", (dir / "truth.json").string(),
                  "--anchors", "4", "--tags", "2", "--cycles", "40", "--seed", "5"},
                 "simulate");
    ASSERT_EQ(simulated.status, 0) << simulated.err;
  }

  fs::path dir;
  fs::path capture;
};

// The live run of a capture stores, row for row, what its replay stores (the columns a survey or
// the smoothing fill in later aside), up to the cycle open at the stop.
TEST_F(RunCapture, StoresTheRowsAReplayOfTheSameCaptureStores) {
  const fs::path replayed = dir / "replay.velk";
  const auto replay = runCliIn(dir,
                               {"replay", capture.string(), "--session", replayed.string(), "--csv",
                                (dir / "replay.csv").string()},
                               "replay");
  ASSERT_EQ(replay.status, 0) << replay.err;
  const fs::path live = dir / "live.velk";
  const auto run = runCliIn(
      dir, {"run", "--capture", capture.string(), "--session", live.string(), "--for", "6"}, "run");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("end of the capture"), run.err.rfind("end of the capture")) << run.err;
  EXPECT_NE(run.err.find("end of the capture"), std::string::npos) << run.err;
  ASSERT_EQ(runCliIn(dir, {"export", live.string(), "--csv", (dir / "live.csv").string()}, "export")
                .status,
            0);

  const auto liveRows = readCsv(dir / "live.csv");
  const auto replayRows = readCsv(dir / "replay.csv");
  const auto& header = replayRows[0];
  ASSERT_EQ(liveRows[0], header);
  const std::size_t cycle = columnOf(header, "cycleId");
  std::size_t lastCycleRows = 0;
  for (std::size_t line = replayRows.size() - 1;
       replayRows[line][cycle] == replayRows.back()[cycle]; --line)
    ++lastCycleRows;
  ASSERT_GT(replayRows.size(), lastCycleRows + 1);
  ASSERT_TRUE(liveRows.size() == replayRows.size() ||
              liveRows.size() == replayRows.size() - lastCycleRows)
      << liveRows.size() << " lines of " << replayRows.size() << "\n"
      << run.err;
  expectColumnsFixedAtInsertEqual(liveRows, replayRows);
}

// A capture that cannot be played is said, with exit status 2 and no session made.
TEST_F(RunCapture, RefusesACaptureItCannotPlay) {
  struct Case {
    const char* what;
    std::string contents;  // empty: no file
    const char* says;
  };
  const Case cases[] = {
      {"absent", "", "absent.cap"},
      {"damaged", std::string(kTimedCaptureMagic) + std::string(40, '\xff'), "damaged.cap"},
      {"raw", "\x55\x01\x02", "raw capture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / (std::string(c.what) + ".cap");
    if (!c.contents.empty()) std::ofstream(file, std::ios::binary) << c.contents;
    const fs::path session = dir / (std::string(c.what) + ".velk");
    const auto run = runCliIn(
        dir, {"run", "--capture", file.string(), "--session", session.string(), "--for", "1"},
        "run");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(session));
  }
}

// Exactly one source of bytes.
TEST_F(RunCapture, TakesOneSourceOfBytes) {
  for (const std::vector<std::string>& sources :
       {std::vector<std::string>{"--capture", capture.string(), "--demo"},
        std::vector<std::string>{"--capture", capture.string(), "--port", "/dev/null"}}) {
    std::vector<std::string> args = {"run", "--session", (dir / "s.velk").string()};
    args.insert(args.end(), sources.begin(), sources.end());
    const auto run = runCliIn(dir, args, "run");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("give one of --port, --demo and --capture"), std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace velk
