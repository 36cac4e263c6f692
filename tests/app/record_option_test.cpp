/*
 * Checks that an existing capture is refused as a recording target unless --overwrite is given,
 * first through parseAppOptions and recordTargetProblem, then by running the application binary in
 * a child process. The indicator tests feed a ChunkRecorder by hand, call refresh and read the
 * text and tooltip, once on a real file and once on a device that fails. Files come from scratch,
 * which keeps one folder per test name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/app_options.h"
#include "app/recording/chunk_recorder.h"
#include "app/recording/recording_indicator.h"
#include "cli/cli_process.h"
#include "core/runtime/manual_loop.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A file in the running test's own folder, removed once the test has passed.
fs::path scratch(const std::string& name) {
  // Kept between calls so that a test asking for several files gets them in one folder. The key
  // leaves out the suite, so tests in different suites need different names.
  static std::map<std::string, fs::path> folders;
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  auto folder = folders.find(test);
  if (folder == folders.end())
    folder = folders.emplace(test, test::freshTestDirectory("velk-record")).first;
  return folder->second / name;
}

std::string contents(const fs::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RecordOption, AnExistingFileIsRefusedUnlessOverwriteIsGiven) {
  const fs::path existing = scratch("existing.cap");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // checks below look at it.
  std::ofstream(existing) << "yesterday's capture";
  const fs::path fresh = scratch("fresh.cap");
  fs::remove(fresh);
  const struct {
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {{"--record", existing.string()}, true},
      {{"--record", existing.string(), "--overwrite"}, false},
      {{"--overwrite", "--record", existing.string()}, false},
      {{"--record", fresh.string()}, false},
      {{"--demo"}, false},
  };
  for (const auto& c : cases) {
    const auto parsed = parseAppOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed));
    // Parsing succeeds in all five cases; the refusal comes from this separate check of the parsed
    // options.
    const auto problem = recordTargetProblem(std::get<AppOptions>(parsed));
    EXPECT_EQ(problem.has_value(), c.refused) << ::testing::PrintToString(c.args);
    if (problem) {
      EXPECT_THAT(*problem, HasSubstr(existing.string()));
      EXPECT_THAT(*problem, HasSubstr("--overwrite"));
    }
  }
  // Two of the cases allowed overwriting, yet the text is intact: the check only decides and does
  // not truncate.
  EXPECT_EQ(contents(existing), "yesterday's capture");
}

// The application itself stops with status 2 and one line before it touches the file.
TEST(RecordOption, TheAppExitsWithStatusTwoAndLeavesTheFileAsItWas) {
  const fs::path existing = scratch("kept.cap");
  std::ofstream(existing) << "keep me";
  const fs::path log = scratch("velk.log");
  const pid_t pid = ::fork();
  // The child leaves through _exit so that it does not run the test program's exit handlers.
  // Statuses 126 and 127 mark a failed redirect or exec, so neither can pass for the expected 2.
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (std::freopen(log.c_str(), "w", stderr) == nullptr) ::_exit(126);
    ::execl(VELK_APP_BINARY, VELK_APP_BINARY, "--record", existing.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(contents(existing), "keep me");
  const std::string message = contents(log);
  EXPECT_THAT(message, HasSubstr("velk: --record " + existing.string() + " already exists"));
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
}

TEST(RecordingIndicator, ShowsTheFileAndItsSizeAndAFailureInWords) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  const fs::path path = scratch("live.cap");
  ChunkRecorder recorder(path, loop, diagnostics);
  RecordingIndicator indicator(recorder);
  // The count stands at 8 before any chunk is recorded.
  EXPECT_EQ(indicator.text(), QStringLiteral("\u25CF REC 8 B"));
  EXPECT_EQ(indicator.toolTip(), QStringLiteral("recording to %1, 8 B").arg(path.c_str()));
  recorder.record(Bytes(3000, 0xAB));
  indicator.refresh();
  // The file's size must match at once, with no bytes waiting in a buffer.
  EXPECT_EQ(recorder.bytesWritten(), fs::file_size(path));
  EXPECT_EQ(indicator.text(), QStringLiteral("\u25CF REC 3.0 kB"));
  EXPECT_EQ(indicator.toolTip(), QStringLiteral("recording to %1, 3.0 kB").arg(path.c_str()));

  // On Linux /dev/full opens normally but fails writes for lack of space, so no disk has to be
  // filled.
  ChunkRecorder full("/dev/full", loop, diagnostics);
  RecordingIndicator failing(full);
  full.record(Bytes(100000, 0x01));
  failing.refresh();
  EXPECT_TRUE(full.failed());
  EXPECT_THAT(failing.text().toStdString(), HasSubstr("REC stopped"));
  EXPECT_THAT(failing.toolTip().toStdString(),
              HasSubstr("Recording stopped: cannot write /dev/full"));
}

// Units step by 1000, not 1024: 999 stays in bytes, and 12'340'000 / 1'000'000 = 12.34 reads as
// 12.3 MB.
TEST(RecordingIndicator, SizesReadAsAPersonWouldSayThem) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},
               {999, "999 B"},
               {1000, "1.0 kB"},
               {1500, "1.5 kB"},
               {12'340'000, "12.3 MB"},
               {3'210'000'000, "3.2 GB"},
               {5'000'000'000'000, "5.0 TB"}};
  for (const auto& c : cases) EXPECT_EQ(fileSizeText(c.bytes).toStdString(), c.text) << c.bytes;
}

}  // namespace
}  // namespace velk
