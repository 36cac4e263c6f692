/*
 * Runs the file log against real files in a temporary folder and reads the results back. Lines are
 * buffered and reach the disk through an explicit flush, the flush interval or the closing of the
 * log, so each test chooses limits that leave only the trigger it wants to see. When the file
 * cannot be opened or written, one problem is reported and the lines go to the fallback. The
 * fixture owns the fallback and the problem list, which must outlive every log that refers to
 * them.
 */
#include "core/runtime/file_diagnostics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;

// A file that does not exist gives no lines, which lets callers poll before the log has created
// it. A last piece without a newline still counts as a line, so checks on line endings need
// contentsOf.
std::vector<std::string> linesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileDiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed can be the same in two runs, so leftovers are removed first; otherwise the log
    // would append to old lines. The folder itself is not created here, which leaves that to the
    // log or to the test.
    dir = fs::temp_directory_path() /
          ("velk-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  FileDiagnostics::ProblemReport recordProblems() {
    return [this](const std::string& problem) { problems.push_back(problem); };
  }

  fs::path dir;
  CapturedDiagnostics fallback;
  std::vector<std::string> problems;
};

TEST_F(FileDiagnosticsTest, LinesReachTheFileExactlyAndLaterRunsAppend) {
  const fs::path path = dir / "state" / "velk" / "velk.log";  // folders made as needed
  const std::vector<std::string> lines{"FIL_X length = 10", "", "  spaced  ",
                                       "Data list is empty."};
  {
    FileDiagnostics log(path, fallback, recordProblems());
    for (const auto& line : lines) log.writeLine(line);
    log.flush();
    // The log is still open, so the lines can only be there because flush() wrote them.
    EXPECT_EQ(linesOf(path), lines);
    // No flush follows, so closing the log has to write this line.
    log.writeLine("last before closing");
  }
  {
    FileDiagnostics log(path, fallback, recordProblems());
    log.writeLine("next run");
  }
  EXPECT_EQ(
      contentsOf(path),
      "FIL_X length = 10\n\n  spaced  \nData list is empty.\nlast before closing\nnext run\n");
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(fallback.lines().empty());
}

// Someone following the file sees the lines soon after they were written, without anything
// asking for a flush.
TEST_F(FileDiagnosticsTest, BufferedLinesAreWrittenWithinTheFlushInterval) {
  const fs::path path = dir / "velk.log";
  LogFileLimits limits;
  limits.flushInterval = std::chrono::milliseconds(20);
  FileDiagnostics log(path, fallback, recordProblems(), limits);
  log.writeLine("one");
  log.writeLine("two");
  // The loop ends as soon as both lines are there; the five seconds only bound the wait on a slow
  // machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (linesOf(path).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(linesOf(path), (std::vector<std::string>{"one", "two"}));
}

std::string numbered(int i) {
  // Five padded digits give every line the same length, 32 bytes with its newline, so 31 lines
  // (992 bytes) fit under a limit of 1000 and 32 do not.
  char text[64];
  std::snprintf(text, sizeof text, "line %05d of the rotation test", i);
  return text;
}

// However the lines were buffered, the two files hold the newest lines, whole, in order, and
// neither passes the limit.
TEST_F(FileDiagnosticsTest, RotationKeepsTheNewestLinesInWholeLines) {
  constexpr std::uintmax_t kLimit = 1000;
  const std::size_t lineBytes = numbered(0).size() + 1;
  // Seven lines are 224 bytes, well under the limit, while a hundred are 3200, so the lines
  // between two flushes can span several files.
  for (const int linesPerFlush : {1, 7, 100, 1000}) {
    SCOPED_TRACE(linesPerFlush);
    // The log appends to an existing file, so each pass needs an empty folder.
    fs::remove_all(dir);
    const fs::path path = dir / "velk.log";
    LogFileLimits limits;
    limits.rotateBytes = kLimit;
    limits.flushInterval = std::chrono::hours(1);  // only the explicit flushes
    constexpr int kLines = 1000;
    {
      FileDiagnostics log(path, fallback, recordProblems(), limits);
      for (int i = 0; i < kLines; ++i) {
        log.writeLine(numbered(i));
        if ((i + 1) % linesPerFlush == 0) log.flush();
      }
    }
    EXPECT_LE(fs::file_size(path), kLimit);
    EXPECT_LE(fs::file_size(dir / "velk.log.1"), kLimit);
    EXPECT_FALSE(fs::exists(dir / "velk.log.2"));
    // The rotated file holds the older lines and must be read first to keep the order.
    std::vector<std::string> kept = linesOf(dir / "velk.log.1");
    for (const auto& line : linesOf(path)) kept.push_back(line);
    // At least a full file's worth of the newest lines, less one line that did not fit.
    ASSERT_GE(kept.size() * lineBytes, kLimit);
    // The kept lines must run up to the last one written: with 39 kept, the first is number 961.
    const int first = kLines - static_cast<int>(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
      ASSERT_EQ(kept[k], numbered(first + static_cast<int>(k))) << k;
    }
  }
  EXPECT_TRUE(problems.empty());
}

TEST_F(FileDiagnosticsTest, AFileAlreadyPastTheLimitIsRotatedOnTheFirstWrite) {
  const fs::path path = dir / "velk.log";
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so all 2001 bytes are in the file
  // before the log opens it. They are later moved whole, which is why the rotated file may exceed
  // the limit here.
  std::ofstream(path) << std::string(2000, 'x') << "\n";
  LogFileLimits limits;
  limits.rotateBytes = 1000;
  {
    FileDiagnostics log(path, fallback, recordProblems(), limits);
    log.writeLine("new run");
  }
  EXPECT_EQ(contentsOf(path), "new run\n");
  EXPECT_EQ(fs::file_size(dir / "velk.log.1"), 2001u);
}

TEST_F(FileDiagnosticsTest, ConcurrentWritersNeverInterleaveWithinALine) {
  const fs::path path = dir / "velk.log";
  LogFileLimits limits;
  limits.bufferBytes = 4096;  // many flushes, and writers that wait for the disk in turn
  limits.flushInterval = std::chrono::milliseconds(1);
  constexpr int kWriters = 8;
  constexpr int kLinesEach = 3000;
  // Both the letter and its count depend on the writer, from 60 times 'a' to 67 times 'h', so a
  // line mixed from two writers cannot match.
  auto lineOf = [](int writer, int i) {
    return "writer " + std::to_string(writer) + " line " + std::to_string(i) + " " +
           std::string(60 + writer, static_cast<char>('a' + writer));
  };
  {
    FileDiagnostics log(path, fallback, recordProblems(), limits);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      // The writer number is captured by value because the loop changes w while the threads run.
      writers.emplace_back([&, w] {
        for (int i = 0; i < kLinesEach; ++i) log.writeLine(lineOf(w, i));
      });
    }
    // All writers must finish before the log they use is destroyed at the end of this block.
    for (auto& writer : writers) writer.join();
  }
  std::vector<int> next(kWriters, 0);
  const auto lines = linesOf(path);
  // Only the main file is read, so the default rotation limit has to lie above this output of
  // about 2 MB.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLinesEach));
  for (const auto& line : lines) {
    int writer = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "writer %d", &writer), 1) << line;
    ASSERT_TRUE(writer >= 0 && writer < kWriters) << line;
    // Each writer's lines arrive whole and in its own order.
    ASSERT_EQ(line, lineOf(writer, next[writer]));
    ++next[writer];
  }
  EXPECT_TRUE(fallback.lines().empty());
}

TEST_F(FileDiagnosticsTest, AnUnwritableLocationFallsBackWithOneMessage) {
  fs::create_directories(dir);
  // A regular file in the place of a folder makes the path unusable whatever rights the user has,
  // which a permission change would not do for root.
  std::ofstream(dir / "not-a-folder") << "x";
  const fs::path path = dir / "not-a-folder" / "velk.log";
  {
    FileDiagnostics log(path, fallback, recordProblems());
    EXPECT_FALSE(log.writingToFile());
    log.writeLine("first");
    log.writeLine("second");
    log.flush();
  }
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("cannot open the log file " + path.string()), std::string::npos);
  EXPECT_EQ(problems[0].find('\n'), std::string::npos);
  EXPECT_EQ(fallback.lines(), (std::vector<std::string>{"first", "second"}));
}

// A disk that fills up mid-run: the lines that could not be written and all later ones go to the
// fallback, in order, after one message.
TEST_F(FileDiagnosticsTest, AFailedWriteSendsEveryUnwrittenLineToTheFallback) {
  LogFileLimits limits;
  limits.flushInterval = std::chrono::hours(1);
  {
    // On Linux this device can be opened but refuses each write as if the disk were full, so the
    // failure first shows at the flush. The log must still hold "a" and "b" at that point to pass
    // them on before "c".
    FileDiagnostics log("/dev/full", fallback, recordProblems(), limits);
    EXPECT_TRUE(log.writingToFile());
    log.writeLine("a");
    log.writeLine("b");
    log.flush();
    EXPECT_FALSE(log.writingToFile());
    log.writeLine("c");
  }
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("cannot write the log file /dev/full"), std::string::npos);
  EXPECT_EQ(fallback.lines(), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace velk
