#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/csv_table.h"
#include "core/store/session_reader.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Starts velk-cli with `args`, its standard output and error going to `log`.
pid_t startCli(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    std::vector<char*> argv;
    static std::string binary = VELK_CLI_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int runCli(const std::vector<std::string>& args, const fs::path& log) {
  return waitFor(startCli(args, log));
}

using test::columnOf;
using test::expectColumnsFixedAtInsertEqual;
using test::readCsv;

class SessionKill : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("velk-session-kill-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  fs::path dir;
};

// A replay writing a session is killed mid-capture; the session is exported: every cycle
// committed before the kill is there, complete, and the export is the beginning of what the
// uninterrupted replay writes.
TEST_F(SessionKill, AKilledReplayLeavesEveryCommittedCycleComplete) {
  const fs::path capture = dir / "long.cap";
  ASSERT_EQ(runCli({"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                    "--anchors", "4", "--tags", "2", "--cycles", "1500", "--seed", "11"},
                   dir / "simulate.log"),
            0);
  const fs::path full = dir / "full.csv";
  ASSERT_EQ(runCli({"replay", capture.string(), "--csv", full.string()}, dir / "full.log"), 0);

  // Killed once the survey has placed the anchors and positions are being written.
  const fs::path session = dir / "killed.velk";
  const pid_t replay = startCli({"replay", capture.string(), "--csv", (dir / "never.csv").string(),
                                 "--session", session.string()},
                                dir / "killed.log");
  constexpr std::int64_t kKillAfterRows = 14000;
  std::int64_t seen = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (seen < kKillAfterRows && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
      seen = SessionReader(session).rowCount();
    } catch (const std::exception&) {
      // Not created yet.
    }
  }
  ASSERT_EQ(::kill(replay, SIGKILL), 0);
  ASSERT_EQ(waitFor(replay), -SIGKILL) << "the replay ended before it could be killed";
  EXPECT_FALSE(fs::exists(dir / "never.csv"));

  const fs::path exported = dir / "killed.csv";
  ASSERT_EQ(runCli({"export", session.string(), "--csv", exported.string()}, dir / "export.log"),
            0);

  const auto whole = readCsv(full);
  const auto killed = readCsv(exported);
  ASSERT_GT(killed.size(), static_cast<std::size_t>(kKillAfterRows));
  ASSERT_LT(killed.size(), whole.size()) << "the kill came after the last cycle";
  const auto& header = whole[0];
  ASSERT_EQ(killed[0], header);

  expectColumnsFixedAtInsertEqual(killed, whole);
  const std::size_t cycleColumn = columnOf(header, "cycleId");
  const std::size_t periodColumn = columnOf(header, "periodId");
  const std::size_t didColumn = columnOf(header, "did");
  // Long before the kill, every update had been committed: those lines are equal whole.
  const std::string lastCycle = killed.back()[cycleColumn];
  const int settledBefore = std::stoi(lastCycle) - 60;
  std::size_t settledLines = 0;
  for (std::size_t line = 1; line < killed.size(); ++line) {
    if (std::stoi(killed[line][cycleColumn]) >= settledBefore) continue;
    ++settledLines;
    ASSERT_EQ(killed[line], whole[line]) << "line " << line;
  }
  EXPECT_GT(settledLines, static_cast<std::size_t>(kKillAfterRows / 2));

  // Each cycle in the export has all its rows: as many as the uninterrupted replay has for it,
  // sixteen period rows per tag among them.
  std::map<std::string, std::size_t> rowsPerCycle;
  for (std::size_t line = 1; line < whole.size(); ++line) ++rowsPerCycle[whole[line][cycleColumn]];
  std::map<std::string, std::map<std::string, int>> periodRows;
  std::map<std::string, std::size_t> exportedPerCycle;
  for (std::size_t line = 1; line < killed.size(); ++line) {
    const auto& row = killed[line];
    ++exportedPerCycle[row[cycleColumn]];
    if (!row[periodColumn].empty()) ++periodRows[row[cycleColumn]][row[didColumn]];
  }
  for (const auto& [cycle, count] : exportedPerCycle) {
    EXPECT_EQ(count, rowsPerCycle[cycle]) << "cycle " << cycle;
    for (const auto& [did, periods] : periodRows[cycle])
      EXPECT_EQ(periods, 16) << "cycle " << cycle << ", device " << did;
  }
  EXPECT_EQ(periodRows[lastCycle].size(), 2u) << "both tags in the last committed cycle";
}

// A live run is killed mid-stream. Its session opens and passes the check, and holds the
// beginning of what a run stopped cleanly holds (the demo's scene is the same on every run):
// every cycle whole but the open one, which a kill loses, and every value of the cycles before the
// last few. The rows of a cycle go into the file one cycle late with their raw positions and
// events; the smoothed x, y follow once they can no longer change, so the kill may also have taken
// the last cycles' smoothed positions (and an update of the last cycles still on its way).
TEST_F(SessionKill, AKilledLiveRunLosesOnlyTheOpenCycleAndTheLastSmoothedPositions) {
  const std::vector<std::string> demo = {"run", "--demo",      "--demo-anchors",
                                         "4",   "--demo-tags", "2"};
  const auto runArgs = [&](const fs::path& session, std::vector<std::string> more) {
    std::vector<std::string> args = demo;
    args.push_back("--session");
    args.push_back(session.string());
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Both at once: the demo keeps the wall clock's pace either way.
  const fs::path clean = dir / "clean.velk";
  const pid_t cleanRun = startCli(runArgs(clean, {"--for", "32"}), dir / "clean.log");
  const fs::path session = dir / "killed.velk";
  const pid_t live = startCli(runArgs(session, {}), dir / "killed.log");
  // Killed well after the survey (15 s in), while positions and tracks are being written.
  constexpr std::int64_t kKillAfterCycles = 275;
  std::int64_t cycles = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (cycles < kKillAfterCycles && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    try {
      SessionReader reader(session);
      cycles = static_cast<std::int64_t>(reader.timeAxis().size());
    } catch (const std::exception&) {
      // Not created yet.
    }
  }
  ASSERT_EQ(::kill(live, SIGKILL), 0);
  ASSERT_EQ(waitFor(live), -SIGKILL) << "the run ended before it could be killed";
  ASSERT_EQ(waitFor(cleanRun), 0);

  EXPECT_EQ(runCli({"check", session.string()}, dir / "check.log"), 0);
  const fs::path killedCsv = dir / "killed.csv";
  const fs::path cleanCsv = dir / "clean.csv";
  ASSERT_EQ(runCli({"export", session.string(), "--csv", killedCsv.string()}, dir / "export.log"),
            0);
  ASSERT_EQ(runCli({"export", clean.string(), "--csv", cleanCsv.string()}, dir / "export2.log"), 0);
  const auto whole = readCsv(cleanCsv);
  const auto killed = readCsv(killedCsv);
  ASSERT_GT(killed.size(), static_cast<std::size_t>(kKillAfterCycles) * 8);
  ASSERT_LT(killed.size(), whole.size()) << "the kill came after the clean run's end";
  const auto& header = whole[0];
  ASSERT_EQ(killed[0], header);

  expectColumnsFixedAtInsertEqual(killed, whole);
  const std::size_t cycleColumn = columnOf(header, "cycleId");
  const std::size_t xColumn = columnOf(header, "x");
  const std::size_t xuColumn = columnOf(header, "xu");
  // The cycles before the last few are equal whole; those after them may lack smoothed
  // positions, recomputable from the raw ones, which are all there but the last cycles'.
  const int lastCycle = std::stoi(killed.back()[cycleColumn]);
  std::size_t settledLines = 0;
  std::size_t positionsLacking = 0;
  for (std::size_t line = 1; line < killed.size(); ++line) {
    const int cycle = std::stoi(killed[line][cycleColumn]);
    if (cycle < lastCycle - 20) {
      ++settledLines;
      ASSERT_EQ(killed[line], whole[line]) << "line " << line;
      continue;
    }
    if (cycle < lastCycle - 2) {
      EXPECT_EQ(killed[line][xuColumn], whole[line][xuColumn]) << "line " << line;
    }
    if (killed[line][xColumn] != whole[line][xColumn]) {
      EXPECT_EQ(killed[line][xColumn], "") << "line " << line;
      ++positionsLacking;
    }
  }
  EXPECT_GT(settledLines, killed.size() * 9 / 10);
  EXPECT_GT(positionsLacking, 0u) << "the smoothed positions follow the rows later";
  // Every cycle stored has all its rows: the clean run's next line starts another cycle.
  EXPECT_NE(whole[killed.size()][cycleColumn], killed.back()[cycleColumn]);
}

}  // namespace
}  // namespace velk
