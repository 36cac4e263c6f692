#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cli_process.h"

// Damaged sessions through the real velk-cli: `check` says what is wrong, `export` refuses them,
// `export --salvage` writes what can still be read and says how much could not be.
namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using Outcome = test::CliOutcome;

std::string contents(const fs::path& path) {
  return test::fileText(path);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Outcome runCli(const std::vector<std::string>& args, const fs::path& dir) {
  return test::runCliIn(dir, args);
}

// One healthy session (its writer closed it cleanly) and its CSV, made once for every case.
class DamagedSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("velk-damaged-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path capture = dir / "scene.cap";
    ASSERT_EQ(runCli({"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                      "--anchors", "4", "--tags", "3", "--cycles", "1500", "--seed", "9"},
                     dir)
                  .status,
              0);
    ASSERT_EQ(runCli({"replay", capture.string(), "--csv", healthyCsv().string(), "--session",
                      healthy().string()},
                     dir)
                  .status,
              0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  static fs::path healthy() { return dir / "healthy.velk"; }
  static fs::path healthyCsv() { return dir / "healthy.csv"; }

  // A copy of the healthy session, damaged by `harm`, alone in a directory of its own.
  static fs::path damagedCopy(const std::string& name,
                              const std::function<void(const fs::path&)>& harm) {
    const fs::path copy = dir / name / "session.velk";
    fs::create_directories(copy.parent_path());
    fs::copy_file(healthy(), copy, fs::copy_options::overwrite_existing);
    harm(copy);
    return copy;
  }

  static fs::path dir;
};

fs::path DamagedSession::dir;

void cutTo(const fs::path& path, double share) {
  fs::resize_file(path,
                  static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(path)) * share));
}

// Writes `bytes` of noise over the file from `share` of its size on (page-aligned).
void scribble(const fs::path& path, double share, std::size_t bytes) {
  const auto size = static_cast<double>(fs::file_size(path));
  const std::uintmax_t at = static_cast<std::uintmax_t>(size * share) / 4096 * 4096;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at));
  std::string noise(bytes, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 37 + 11) % 251);
  file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

TEST_F(DamagedSession, AHealthySessionChecksOk) {
  const Outcome checked = runCli({"check", healthy().string()}, dir);
  EXPECT_EQ(checked.status, 0);
  const std::size_t rows = linesOf(contents(healthyCsv())).size() - 1;
  EXPECT_EQ(checked.out, healthy().string() + ": ok, " + std::to_string(rows) + " rows\n");
}

// A truncated session and one with pages overwritten: check exits 1 naming the file and what is
// wrong; export exits 1 and writes nothing; --salvage writes rows of the healthy CSV, in order,
// and says how many it wrote and how many it could not read, which add up to the table.
TEST_F(DamagedSession, CheckExportAndSalvage) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> harm;
    std::string checkSays;
  };
  const std::vector<Case> cases = {
      {"cut-in-half", [](const fs::path& p) { cutTo(p, 0.5); }, "the file is cut short"},
      {"cut-inside-a-page",
       [](const fs::path& p) {
         cutTo(p, 0.8);
         fs::resize_file(p, fs::file_size(p) / 4096 * 4096 + 100);
       },
       "the file is cut short"},
      {"pages-overwritten", [](const fs::path& p) { scribble(p, 0.4, 3 * 4096); },
       "is damaged: SQLite's integrity check found"},
  };
  const std::vector<std::string> healthyLines = linesOf(contents(healthyCsv()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path session = damagedCopy(c.name, c.harm);
    const Outcome checked = runCli({"check", session.string()}, dir);
    EXPECT_EQ(checked.status, 1);
    EXPECT_THAT(checked.out, HasSubstr(session.string()));
    EXPECT_THAT(checked.out, HasSubstr(c.checkSays));

    const fs::path csv = session.parent_path() / "out.csv";
    const Outcome exported = runCli({"export", session.string(), "--csv", csv.string()}, dir);
    EXPECT_EQ(exported.status, 1);
    EXPECT_THAT(exported.err, HasSubstr(session.string() + " is damaged"));
    EXPECT_THAT(exported.err, HasSubstr("--salvage"));
    EXPECT_FALSE(fs::exists(csv));

    const Outcome salvaged =
        runCli({"export", session.string(), "--csv", csv.string(), "--salvage"}, dir);
    ASSERT_EQ(salvaged.status, 0) << salvaged.err;
    const std::vector<std::string> lines = linesOf(contents(csv));
    ASSERT_GT(lines.size(), 1u);
    const std::size_t rows = lines.size() - 1;
    EXPECT_LT(rows, healthyLines.size() - 1);
    EXPECT_EQ(lines[0], healthyLines[0]);
    // Every salvaged row is a row of the healthy table, in the same order.
    std::size_t at = 1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      while (at < healthyLines.size() && healthyLines[at] != lines[i]) ++at;
      ASSERT_LT(at, healthyLines.size()) << "line " << i << " is no row of the session";
    }
    const std::string said = "salvaged " + std::to_string(rows) + " rows of " + session.string();
    EXPECT_THAT(salvaged.err, HasSubstr(said));
    const std::size_t lost = healthyLines.size() - 1 - rows;
    EXPECT_THAT(salvaged.err, HasSubstr(" " + std::to_string(lost) + " rows could not be read"));
  }
}

// SQLite reads the missing end of a page as zeros and ignores bytes past its pages, so a file cut
// by a few bytes or padded passes its own checks; the size against the header's pages does not.
TEST_F(DamagedSession, ACutOrPaddedFileFailsCheckAndExport) {
  struct Case {
    std::string name;
    std::int64_t change;  // bytes added (or, negative, cut)
    std::string says;
  };
  const std::vector<Case> cases = {
      {"cut-1", -1, "the file is cut short inside a page"},
      {"cut-8", -8, "the file is cut short inside a page"},
      {"cut-16", -16, "the file is cut short inside a page"},
      {"cut-24", -24, "the file is cut short inside a page"},
      {"cut-32", -32, "the file is cut short inside a page"},
      {"cut-a-page", -4096, "the file is cut short: it holds"},
      {"padded-100", 100, "the file is longer than its pages"},
      {"padded-a-page", 4096, "the file is longer than its pages"},
      {"padded-two-pages", 8192, "the file is longer than its pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path session = damagedCopy(c.name, [&](const fs::path& p) {
      fs::resize_file(
          p, static_cast<std::uintmax_t>(static_cast<std::int64_t>(fs::file_size(p)) + c.change));
    });
    const Outcome checked = runCli({"check", session.string()}, dir);
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_THAT(checked.out, HasSubstr(session.string() + " is damaged: " + c.says));
    const fs::path csv = session.parent_path() / "out.csv";
    for (const std::vector<std::string>& range :
         {std::vector<std::string>{}, std::vector<std::string>{"--from", "10"}}) {
      std::vector<std::string> args = {"export", session.string(), "--csv", csv.string()};
      args.insert(args.end(), range.begin(), range.end());
      const Outcome exported = runCli(args, dir);
      EXPECT_EQ(exported.status, 1) << exported.err;
      EXPECT_THAT(exported.err, HasSubstr(session.string() + " is damaged: " + c.says));
      EXPECT_THAT(exported.err, HasSubstr("--salvage"));
      EXPECT_FALSE(fs::exists(csv));
    }
  }
}

// Zeroes every page of `path` whose b-tree page type (at byte 0, or 100 on page 1) is `type`, and
// `extra` pages more of type `extraType` from the middle of the file on. Returns how many pages.
std::size_t zeroPages(const fs::path& path, unsigned char type, std::size_t extra = 0,
                      unsigned char extraType = 0) {
  constexpr std::size_t kPage = 4096;
  std::string bytes = contents(path);
  std::size_t zeroed = 0;
  const std::size_t pages = bytes.size() / kPage;
  for (std::size_t page = 0; page < pages; ++page) {
    if (static_cast<unsigned char>(bytes[page * kPage + (page == 0 ? 100 : 0)]) != type) continue;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page * kPage), kPage, '\0');
    ++zeroed;
  }
  for (std::size_t page = pages / 2; page < pages && extra > 0; ++page) {
    if (static_cast<unsigned char>(bytes[page * kPage]) != extraType) continue;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page * kPage), kPage, '\0');
    ++zeroed;
    --extra;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return zeroed;
}

// With the table's interior pages zeroed SQLite reaches none of its rows; --salvage still reads
// every intact leaf page: every row when the leaves are whole, and every row of the leaves left
// when some are gone too, with the rows and pages it could not read.
TEST_F(DamagedSession, SalvageReadsTheLeavesWhenTheInteriorPagesAreGone) {
  constexpr unsigned char kTableInterior = 0x05;
  constexpr unsigned char kTableLeaf = 0x0D;
  const std::vector<std::string> healthyLines = linesOf(contents(healthyCsv()));
  const std::size_t total = healthyLines.size() - 1;
  const std::string pages = std::to_string(fs::file_size(healthy()) / 4096);
  for (const std::size_t leavesLost : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(std::to_string(leavesLost) + " leaves lost");
    std::size_t zeroed = 0;
    const fs::path session = damagedCopy(
        "interior-" + std::to_string(leavesLost),
        [&](const fs::path& p) { zeroed = zeroPages(p, kTableInterior, leavesLost, kTableLeaf); });
    ASSERT_GT(zeroed, leavesLost);
    const fs::path csv = session.parent_path() / "out.csv";
    EXPECT_EQ(runCli({"export", session.string(), "--csv", csv.string()}, dir).status, 1);
    const Outcome salvaged =
        runCli({"export", session.string(), "--csv", csv.string(), "--salvage"}, dir);
    ASSERT_EQ(salvaged.status, 0) << salvaged.err;
    const std::vector<std::string> lines = linesOf(contents(csv));
    const std::size_t rows = lines.size() - 1;
    EXPECT_THAT(salvaged.err,
                HasSubstr("salvaged " + std::to_string(rows) + " rows of " + session.string()));
    EXPECT_THAT(salvaged.err, HasSubstr(std::to_string(zeroed) + " of the file's " + pages +
                                        " pages could not be read"));
    EXPECT_THAT(salvaged.err, HasSubstr("of the rows were read from leaf pages the table no "
                                        "longer reaches"));
    if (leavesLost == 0) {
      EXPECT_EQ(contents(csv), contents(healthyCsv()));
      EXPECT_THAT(salvaged.err, HasSubstr("every row could be read"));
      continue;
    }
    EXPECT_LT(rows, total);
    EXPECT_GT(rows, total / 2);
    EXPECT_THAT(salvaged.err,
                HasSubstr(" " + std::to_string(total - rows) + " rows could not be read"));
    // Every salvaged row is a row of the healthy table, in the same order.
    std::size_t at = 1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      while (at < healthyLines.size() && healthyLines[at] != lines[i]) ++at;
      ASSERT_LT(at, healthyLines.size()) << "line " << i << " is no row of the session";
    }
  }
}

// A session whose writer was killed keeps its last commits in its -wal: the salvage reads the
// pages as the last commit left them, the log's frames laid over the file, so with the file's
// interior pages zeroed it still writes exactly what the export of the intact session writes.
TEST_F(DamagedSession, SalvageOfAKilledSessionReadsItsLogsPages) {
  const fs::path capture = dir / "long.cap";
  ASSERT_EQ(runCli({"simulate", "--out", capture.string(), "--truth", (dir / "l.json").string(),
                    "--anchors", "4", "--tags", "2", "--cycles", "3000", "--seed", "5"},
                   dir)
                .status,
            0);
  const fs::path killed = dir / "killed" / "session.velk";
  fs::create_directories(killed.parent_path());
  const pid_t writer = test::startCli({{"replay", capture.string(), "--csv",
                                        (dir / "never.csv").string(), "--session", killed.string()},
                                       dir / "writer.out",
                                       dir / "writer.err"});
  // Killed once a checkpoint has put pages in the file, while the log holds the newest ones.
  const fs::path log = killed.string() + "-wal";
  for (int i = 0; i < 3000; ++i) {
    std::error_code ec;
    if (fs::file_size(killed, ec) > 1'000'000 && !ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(writer, SIGKILL);
  ASSERT_EQ(test::waitForCli(writer), -SIGKILL);
  ASSERT_TRUE(fs::exists(log));
  const fs::path intactCsv = dir / "killed" / "intact.csv";
  const Outcome checked = runCli({"check", killed.string()}, dir);
  EXPECT_EQ(checked.status, 0) << checked.out;
  ASSERT_EQ(runCli({"export", killed.string(), "--csv", intactCsv.string()}, dir).status, 0);

  const fs::path damaged = dir / "killed-zeroed" / "session.velk";
  fs::create_directories(damaged.parent_path());
  fs::copy_file(killed, damaged);
  fs::copy_file(log, damaged.string() + "-wal");
  ASSERT_GT(zeroPages(damaged, 0x05), 0u);
  const fs::path csv = damaged.parent_path() / "out.csv";
  const Outcome salvaged =
      runCli({"export", damaged.string(), "--csv", csv.string(), "--salvage"}, dir);
  ASSERT_EQ(salvaged.status, 0) << salvaged.err;
  EXPECT_TRUE(contents(csv) == contents(intactCsv)) << salvaged.err;
  EXPECT_THAT(salvaged.err, HasSubstr("every row could be read"));
}

TEST_F(DamagedSession, NotASessionAndBadUsage) {
  const fs::path text = dir / "notes.txt";
  std::ofstream(text) << "not a session\n";
  const Outcome notSession = runCli({"check", text.string()}, dir);
  EXPECT_EQ(notSession.status, 1);
  EXPECT_THAT(notSession.err, HasSubstr(text.string() + " is not a velk session file"));
  EXPECT_EQ(runCli({"check"}, dir).status, 2);
  EXPECT_EQ(runCli({"check", "a", "b"}, dir).status, 2);
  EXPECT_EQ(runCli({"check", "--bogus", healthy().string()}, dir).status, 2);
  const Outcome help = runCli({"check", "--help"}, dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: velk-cli check SESSION"));
}

}  // namespace
}  // namespace velk
