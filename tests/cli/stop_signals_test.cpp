// velk-cli asked to stop by a signal, or left without a reader on its standard output: it keeps
// what it committed, removes its temporary files and says so in its exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "cli/csv_table.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::columnOf;
using test::fileText;
using test::readCsv;
using test::runCliIn;
using test::startCli;
using test::waitForCli;

// Files of `dir` whose names begin with a dot: the hidden session and its journal files.
std::vector<std::string> hiddenFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') names.push_back(name);
  }
  return names;
}

// Columns written after a cycle's rows (positions, tracks, survey parameters): a replay that ends
// early may settle them differently for its last cycles than the whole replay does.
std::set<std::size_t> laterColumns(const std::vector<std::string>& header) {
  std::set<std::size_t> later;
  for (const char* name : {"xu", "yu", "zu", "x", "y", "class_", "params"})
    later.insert(columnOf(header, name));
  return later;
}

// `part` is the whole table's beginning, line for line, the later columns aside; each of its
// cycles has all the rows the whole table has for it.
void expectBeginningOf(const fs::path& part, const fs::path& whole) {
  const auto partLines = readCsv(part);
  const auto wholeLines = readCsv(whole);
  ASSERT_GT(partLines.size(), 100u);
  ASSERT_LT(partLines.size(), wholeLines.size()) << "the stop came after the capture's end";
  const auto& header = wholeLines[0];
  ASSERT_EQ(partLines[0], header);
  const std::set<std::size_t> later = laterColumns(header);
  const std::size_t cycle = columnOf(header, "cycleId");
  for (std::size_t line = 1; line < partLines.size(); ++line) {
    ASSERT_EQ(partLines[line].size(), header.size()) << "line " << line;
    for (std::size_t column = 0; column < header.size(); ++column) {
      if (later.contains(column)) continue;
      ASSERT_EQ(partLines[line][column], wholeLines[line][column])
          << "line " << line << ", column " << header[column];
    }
  }
  const std::size_t last = partLines.size() - 1;
  // The open cycle was dropped: the last one stored has all its rows.
  ASSERT_NE(wholeLines[last + 1][cycle], "");
  EXPECT_NE(wholeLines[last + 1][cycle], partLines[last][cycle])
      << "the last cycle of the stopped replay lacks rows";
}

class StopSignals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("velk-stop-signals-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const auto simulated = runCliIn(
        dir_, {"simulate", "--out", capture().string(), "--truth", (dir_ / "truth.json").string(),
               "--anchors", "4", "--tags", "2", "--cycles", "6000", "--seed", "11"});
    ASSERT_EQ(simulated.status, 0) << simulated.err;
    const auto replayed = runCliIn(dir_, {"replay", capture().string(), "--csv", whole().string()});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path capture() { return dir_ / "long.cap"; }
  static fs::path whole() { return dir_ / "whole.csv"; }

  static fs::path dir_;
};

fs::path StopSignals::dir_;

struct Stop {
  int signal;
  bool keepSession;  // --session FILE, or the hidden session beside OUT
};

class StoppedReplay : public StopSignals, public ::testing::WithParamInterface<Stop> {};

// Stopped once the survey has placed the anchors: the exit status names the signal, OUT holds
// the beginning of the whole table with every cycle whole, the hidden session is gone, and a
// session kept is whole and holds exactly what OUT holds.
TEST_P(StoppedReplay, KeepsTheCyclesSoFarAndLeavesNothingBehind) {
  const Stop stop = GetParam();
  const fs::path run = test::freshTestDirectory("velk-stopped-replay");
  const fs::path out = run / "out.csv";
  const fs::path session = run / "kept.velk";
  // The trace lines flow as the replay goes (the others are handed out in large pieces), and the
  // first comes once the survey has placed the anchors, 15 s into an 8-minute capture.
  std::vector<std::string> args = {"replay", capture().string(), "--csv", out.string(), "--trace"};
  if (stop.keepSession) args.insert(args.end(), {"--session", session.string()});
  const pid_t replay = startCli({args, run / "replay.out", run / "replay.err"});
  ASSERT_TRUE(test::waitForText(run / "replay.out", "FIL_X", std::chrono::seconds(60)));
  ASSERT_EQ(::kill(replay, stop.signal), 0);
  ASSERT_EQ(waitForCli(replay), 128 + stop.signal) << fileText(run / "replay.err");

  EXPECT_NE(fileText(run / "replay.err").find("stopped by"), std::string::npos)
      << fileText(run / "replay.err");
  EXPECT_EQ(hiddenFiles(run), std::vector<std::string>{});
  expectBeginningOf(out, whole());
  if (stop.keepSession) {
    const auto checked = runCliIn(run, {"check", session.string()}, "check");
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    const fs::path exported = run / "exported.csv";
    ASSERT_EQ(runCliIn(run, {"export", session.string(), "--csv", exported.string()}).status, 0);
    EXPECT_EQ(fileText(exported), fileText(out));
    EXPECT_FALSE(fs::exists(session.string() + "-wal"));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedReplay,
                         ::testing::Values(Stop{SIGTERM, false}, Stop{SIGINT, false},
                                           Stop{SIGHUP, false}, Stop{SIGTERM, true},
                                           Stop{SIGHUP, true}),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                           return std::string(sigabbrev_np(info.param.signal)) +
                                  (info.param.keepSession ? "_KeptSession" : "_HiddenSession");
                         });

// `velk-cli replay ... --trace | head`: once the reader has gone, the replay stops as for a
// signal (exit 141, as a shell reports SIGPIPE), with OUT whole and nothing hidden left.
TEST_F(StopSignals, AReplayWhoseReaderGoesAwayEndsCleanly) {
  const fs::path run = test::freshTestDirectory("velk-replay-head");
  const fs::path out = run / "out.csv";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t replay = ::fork();
  if (replay == 0) {
    ::dup2(ends[1], 1);
    ::close(ends[0]);
    ::close(ends[1]);
    std::string binary = VELK_CLI_BINARY;
    std::vector<std::string> args = {binary,  "replay",     capture().string(),
                                     "--csv", out.string(), "--trace"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  // Read as `head -n 3` does, then go.
  std::string text;
  char buffer[4096];
  while (std::count(text.begin(), text.end(), '\n') < 3) {
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  EXPECT_EQ(waitForCli(replay), 128 + SIGPIPE);
  EXPECT_EQ(hiddenFiles(run), std::vector<std::string>{});
  expectBeginningOf(out, whole());
}

// A simulation stopped half-way removes both outputs rather than leave a capture cut anywhere.
TEST_F(StopSignals, AStoppedSimulationLeavesNoHalfWrittenFiles) {
  const fs::path run = test::freshTestDirectory("velk-stopped-simulation");
  const fs::path out = run / "endless.cap";
  const pid_t simulate = startCli({{"simulate", "--out", out.string(), "--truth",
                                    (run / "truth.json").string(), "--cycles", "10000000"},
                                   run / "simulate.out",
                                   run / "simulate.err"});
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto written = [&out] {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(out, ec);
    return ec ? 0 : size;
  };
  while (written() < 100'000 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(::kill(simulate, SIGTERM), 0);
  EXPECT_EQ(waitForCli(simulate), 128 + SIGTERM) << fileText(run / "simulate.err");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(run / "truth.json"));
}

// An export stopped while it writes leaves an older OUT exactly as it was, and no temporary file
// beside it. (The stop must land while rows are being written: an export that wins the race is
// tried again.)
TEST_F(StopSignals, AStoppedExportLeavesAnOlderOutAsItWas) {
  const fs::path run = test::freshTestDirectory("velk-stopped-export");
  const fs::path session = run / "whole.velk";
  ASSERT_EQ(runCliIn(run, {"replay", capture().string(), "--csv", (run / "first.csv").string(),
                           "--session", session.string()})
                .status,
            0);
  const fs::path out = run / "out.csv";
  const std::string older = "an older table\r\n";
  for (int attempt = 0; attempt < 10; ++attempt) {
    { std::ofstream(out, std::ios::binary) << older; }
    const pid_t exporting = startCli({{"export", session.string(), "--csv", out.string()},
                                      run / "export.out",
                                      run / "export.err"});
    // A file beside OUT shows that the export is under way: the check that OUT can be written,
    // or the rows being written.
    bool writing = false;
    while (!writing) {
      for (const std::string& name : hiddenFiles(run))
        writing |= name.rfind(".out.csv.tmp-", 0) == 0;
      int status = 0;
      if (!writing && ::waitpid(exporting, &status, WNOHANG) == exporting) break;
    }
    if (!writing) continue;  // done before it could be seen: again
    ASSERT_EQ(::kill(exporting, SIGTERM), 0);
    const int status = waitForCli(exporting);
    if (status == 0) continue;  // the last rows were written before the stop came
    EXPECT_EQ(status, 128 + SIGTERM) << fileText(run / "export.err");
    EXPECT_EQ(fileText(out), older);
    EXPECT_EQ(hiddenFiles(run), std::vector<std::string>{});
    EXPECT_NE(fileText(run / "export.out").find("CSV export cancelled"), std::string::npos);
    return;
  }
  FAIL() << "every export ended before the stop";
}

}  // namespace
}  // namespace velk
