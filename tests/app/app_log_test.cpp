/*
 * Checks where diagnostic lines end up, the log file or the terminal. Most tests drive AppLog and
 * its helper functions inside the test process; the last one starts the real application as a
 * child process and reads what it left behind. They share a fixture that gives each test a
 * temporary directory of its own.
 */
#include "app/shell/app_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number plus test name keeps test processes running side by side out of each other's
    // files.
    dir = fs::temp_directory_path() /
          ("velk-applog-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process number may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
  // comparison.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir;
};

TEST_F(AppLogTest, TheDefaultFileIsInTheUsersStateDirectory) {
  const char* saved = std::getenv("XDG_STATE_HOME");
  // Copied before setenv(), which may invalidate the pointer getenv() returned. After that `saved`
  // only tells whether the variable was set, since unset and empty are restored differently.
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
  EXPECT_EQ(defaultLogFile(), dir / "velk" / "velk.log");
  if (saved) {
    ::setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

TEST_F(AppLogTest, LinesGoToTheGivenFileOrWithADashToTheTerminal) {
  const fs::path path = dir / "run.log";
  {
    // The inner scope destroys the log before its file is read back.
    AppLog log(path.string());
    EXPECT_EQ(log.file(), path);
    log.output().writeLine("FIL_X length = 7");
  }
  EXPECT_EQ(contents(path), "FIL_X length = 7\n");

  AppLog terminal(std::string("-"));
  EXPECT_FALSE(terminal.file());
  ::testing::internal::CaptureStdout();
  terminal.output().writeLine("to the terminal");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to the terminal\n");
}

TEST_F(AppLogTest, AnUnusableFileIsReportedOnceAndTheLinesGoToTheTerminal) {
  std::ofstream(dir / "plain-file") << "x";
  // A regular file stands where a directory is needed, so opening fails whatever rights the user
  // has; a permission bit would not stop root.
  const fs::path path = dir / "plain-file" / "velk.log";
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  {
    AppLog log(path.string());
    EXPECT_FALSE(log.file());
    log.output().writeLine("one");
    log.output().writeLine("two");
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "one\ntwo\n");
  EXPECT_THAT(err, StartsWith("velk: cannot open the log file " + path.string()));
  EXPECT_THAT(err, HasSubstr("the terminal"));
  // One line break for two written lines: the failure is not reported again for the second.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(AppLogTest, TheStartLineNamesTheSessionTheTimeAndTheProcess) {
  // Time and process number are passed in, so the expected text does not depend on the clock.
  const QDateTime start(QDate(2024, 5, 1), QTime(10, 22, 2));
  const std::string line = sessionStartLine(fs::path("/data/s.velk"), start, 4321);
  EXPECT_THAT(line, StartsWith("velk started 2024-05-01 10:22:02"));
  EXPECT_THAT(line, HasSubstr("(process 4321)"));
  EXPECT_THAT(line, HasSubstr("session /data/s.velk"));
  EXPECT_THAT(sessionStartLine(std::nullopt, start, 1), HasSubstr("session in memory"));
}

// The application itself: its lines go to the log file in the state directory and stay off the
// terminal; "--log -" brings them back there.
TEST_F(AppLogTest, TheAppWritesItsLinesToTheLogFileUnlessToldOtherwise) {
  // Runs the application in a forked child with stdout redirected to `out` and returns its exit
  // code, or -1 if a signal ended it. The home and XDG directories are changed in the child alone,
  // so the test's own environment stays as it was.
  auto run = [&](const std::vector<std::string>& extra, const fs::path& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("HOME", dir.c_str(), 1);
      ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      // _exit() skips the exit handlers and stream buffers inherited from the test process. The
      // codes 125 to 127 tell which step before the application failed.
      if (::chdir(dir.c_str()) != 0) ::_exit(125);
      if (std::freopen(out.c_str(), "w", stdout) == nullptr) ::_exit(126);
      std::vector<std::string> args{VELK_APP_BINARY, "--session", (dir / "s.velk").string(),
                                    "--export-after", "0"};
      args.insert(args.end(), extra.begin(), extra.end());
      // These pointers reach into the strings of `args`, which must be complete by now: growing it
      // later could move them.
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      // execv() finds the end of the list by this null pointer.
      argv.push_back(nullptr);
      ::execv(VELK_APP_BINARY, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  ASSERT_EQ(run({}, dir / "out1.txt"), 0);
  const fs::path log = dir / "state" / "velk" / "velk.log";
  const std::string logged = contents(log);
  EXPECT_THAT(logged, StartsWith("velk started "));
  EXPECT_THAT(logged, HasSubstr("session " + (dir / "s.velk").string() + "\n"));
  // The export's line, written by the operator's action.
  EXPECT_THAT(logged, HasSubstr("\nData list is empty.\n"));
  // Stdout names the log file but does not repeat its lines.
  const std::string terminal = contents(dir / "out1.txt");
  EXPECT_THAT(terminal, HasSubstr("Diagnostic lines go to " + log.string()));
  EXPECT_THAT(terminal, Not(HasSubstr("Data list is empty.")));

  ASSERT_EQ(run({"--log", "-"}, dir / "out2.txt"), 0);
  EXPECT_THAT(contents(dir / "out2.txt"), HasSubstr("\nData list is empty.\n"));
  // The second run must leave the log as it was, without even a start line added.
  EXPECT_EQ(contents(log), logged);
}

}  // namespace
}  // namespace velk
