/*
 * Covers a session file that already has a writer: first the dialog that says so, then the real
 * application started on such a file. The second test keeps the session busy with a
 * MeasurementStore of its own, forks, and runs the application in the child with stderr sent to a
 * file. It polls that file for the refusal, kills the child and compares the session's bytes with
 * those read before the start.
 */
#include "app/shell/busy_session_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/session_reader.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A file that cannot be opened gives an empty string, so the polling loop below may ask for the
// error file before the child has created it.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BusySessionDialog, SaysWhyAndOffersANewSessionFile) {
  const QString why =
      "/data/day.velk is being written by velk-cli, process 4711 (a session has "
      "one writer at a time)";
  BusySessionDialog dialog(why, "/data/20260314_091500.velk");
  EXPECT_EQ(dialog.text(), why);
  EXPECT_THAT(dialog.informativeText().toStdString(), HasSubstr("/data/20260314_091500.velk"));
  ASSERT_NE(dialog.newSessionButton(), nullptr);
  ASSERT_NE(dialog.quitButton(), nullptr);
  // Enter therefore starts a new session, and Escape quits.
  EXPECT_EQ(dialog.defaultButton(), dialog.newSessionButton());
  EXPECT_EQ(dialog.escapeButton(), dialog.quitButton());
}

// The application started on a session another process writes: it is refused, names the file
// and the holder, and writes nothing to the session (it then waits in the dialog).
TEST(BusySession, TheAppIsRefusedASessionAnotherProcessWrites) {
  const fs::path dir = fs::temp_directory_path() / ("velk-busy-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path session = dir / "held.velk";
  CapturedDiagnostics lines;
  // Must stay alive until the child has tried to open the session, since this store is the writer
  // it is refused for.
  MeasurementStore writer(lines, StoreLocation{session, SessionSync::Fast});
  std::vector<RowValues> rows(16);
  for (std::int64_t period = 0; period < 16; ++period) {
    rows[static_cast<std::size_t>(period)].cycleId = 1;
    rows[static_cast<std::size_t>(period)].did = "T1";
    rows[static_cast<std::size_t>(period)].periodId = period;
  }
  writer.insertData(rows);
  // The rows have to be in the file before its bytes are read, or a later write from this process
  // could look like one by the child.
  writer.flush();
  const std::string before = contents(session);

  const fs::path err = dir / "err.txt";
  const pid_t app = ::fork();
  if (app == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // 126 and 127 tell a failed redirection from a failed exec. _exit leaves without running the
    // exit handlers inherited from the test process.
    if (std::freopen(err.c_str(), "w", stderr) == nullptr) ::_exit(126);
    ::execl(VELK_APP_BINARY, VELK_APP_BINARY, "--session", session.c_str(), "--log", "-", nullptr);
    ::_exit(127);
  }
  // This runs in the parent, so getpid() is the writer's number and not the child's.
  const std::string expected = session.string() + " is being written by velk_app_tests, process " +
                               std::to_string(::getpid());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The child stays in its dialog and does not end by itself, so the text is polled for. Running
  // out of time is not reported here but by the check after the kill.
  while (contents(err).find(expected) == std::string::npos &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(app, SIGKILL);
  ::waitpid(app, nullptr, 0);
  EXPECT_THAT(contents(err), HasSubstr(expected));
  EXPECT_EQ(contents(session), before);
  EXPECT_EQ(SessionReader(session).rowCount(), 16);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velk
