#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"

// A session's time axis as velk-cli writes and reads it: a range export holds exactly the whole
// export's rows of the cycles in the range, for a timed capture, a raw capture and a session
// written before cycle times were kept; `info` tells the runs, cycles and times.
namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kCycleMicros = 80'000;

// The CSV's lines without their CRLF (the last line has none).
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string csvText(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += (text.empty() ? "" : "\r\n") + row;
  return text;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) out.push_back(field);
  return out;
}

class SessionTimeAxis : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::freshTestDirectory("velk-axis"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  test::CliOutcome run(const std::vector<std::string>& args, const std::string& name = "run") {
    return test::runCliIn(dir, args, name);
  }

  // A session of a simulated capture (300 cycles of 80 ms, cycle ids counting up from 0).
  fs::path replayedSession(bool raw) {
    const fs::path capture = dir / "scene.cap";
    std::vector<std::string> simulate{"simulate",
                                      "--out",
                                      capture.string(),
                                      "--truth",
                                      (dir / "truth.json").string(),
                                      "--anchors",
                                      "4",
                                      "--tags",
                                      "2",
                                      "--cycles",
                                      "300",
                                      "--seed",
                                      "3"};
    if (raw) simulate.push_back("--raw");
    EXPECT_EQ(run(simulate, "simulate").status, 0);
    const fs::path session = dir / "scene.session";
    const auto replay = run({"replay", capture.string(), "--csv", (dir / "replay.csv").string(),
                             "--session", session.string()},
                            "replay");
    EXPECT_EQ(replay.status, 0) << replay.err;
    return session;
  }

  std::string exportText(const fs::path& session, const std::vector<std::string>& range,
                         const std::string& name) {
    const fs::path csv = dir / (name + ".csv");
    std::vector<std::string> args{"export", session.string(), "--csv", csv.string()};
    args.insert(args.end(), range.begin(), range.end());
    const auto exported = run(args, name);
    EXPECT_EQ(exported.status, 0) << exported.err;
    return fs::exists(csv) ? test::fileText(csv) : std::string();
  }

  // The whole export's header and the rows whose cycle, counted in cycle ids from the first
  // row's, opened within [fromMicros, toMicros) at one cycle per `cycleMicros`.
  std::string expectedRange(const std::string& whole, std::int64_t fromMicros,
                            std::int64_t toMicros, std::int64_t cycleMicros = kCycleMicros) {
    const std::vector<std::string> all = lines(whole);
    const std::vector<std::string> header = fields(all.front());
    const auto column = std::find(header.begin(), header.end(), "cycleId") - header.begin();
    EXPECT_LT(column, static_cast<std::ptrdiff_t>(header.size()));
    const std::int64_t firstCycle = std::stoll(fields(all[1])[static_cast<std::size_t>(column)]);
    std::vector<std::string> out{all.front()};
    for (std::size_t i = 1; i < all.size(); ++i) {
      const std::int64_t cycle = std::stoll(fields(all[i])[static_cast<std::size_t>(column)]);
      const std::int64_t at = (cycle - firstCycle) * cycleMicros;
      if (at >= fromMicros && at < toMicros) out.push_back(all[i]);
    }
    return csvText(out);
  }

  fs::path dir;
};

// A timed capture's cycles open 80 ms apart. Boundaries fall mid-cycle, so that where within
// its cycle the first frame arrives does not matter.
TEST_F(SessionTimeAxis, RangeExportIsTheWholeExportsRowsOfThoseCycles) {
  const fs::path session = replayedSession(/*raw=*/false);
  const std::string whole = exportText(session, {}, "whole");
  ASSERT_FALSE(whole.empty());
  const std::string range = exportText(session, {"--from", "2.04", "--to", "5.04"}, "range");
  const std::string expected = expectedRange(whole, 2'040'000, 5'040'000);
  EXPECT_EQ(lines(expected).size(), 1u + 37u * 36u);  // 37 cycles of 36 rows, and the header
  EXPECT_TRUE(range == expected) << "the range export differs from the whole export's rows";
  // From the start to a moment, and from that moment to the end, add up to the whole.
  const std::string head = exportText(session, {"--to", "10.04"}, "head");
  const std::string tail = exportText(session, {"--from", "10.04"}, "tail");
  EXPECT_TRUE(head + "\r\n" + tail.substr(tail.find('\n') + 1) == whole)
      << "head and tail do not add up to the whole export";
}

// A raw capture has no times: its cycles are timed by the replay's clock, the link's pace (10
// bits a byte at 9600 baud), so the session lasts as long as its bytes take to arrive.
TEST_F(SessionTimeAxis, RawCaptureIsTimedByTheLinksPace) {
  const fs::path session = replayedSession(/*raw=*/true);
  const auto json = run({"info", session.string(), "--json"}, "json");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_THAT(json.out, HasSubstr("\"clock\":\"virtual\""));
  const auto at = json.out.find("\"duration_us\":");
  ASSERT_NE(at, std::string::npos);
  const double duration = std::stod(json.out.substr(at + 14));
  const double bytesTime = static_cast<double>(fs::file_size(dir / "scene.cap")) * 10 / 9600 * 1e6;
  // From the first cycle's opening to the last's: the whole capture less about two cycles.
  EXPECT_NEAR(duration, bytesTime, 2.5e6);
  const std::string whole = exportText(session, {}, "whole");
  const std::string head = exportText(session, {"--to", "100"}, "head");
  const std::string tail = exportText(session, {"--from", "100"}, "tail");
  EXPECT_GT(lines(head).size(), 100u);
  EXPECT_GT(lines(tail).size(), 100u);
  EXPECT_TRUE(head + "\r\n" + tail.substr(tail.find('\n') + 1) == whole)
      << "head and tail do not add up to the whole export";
}

TEST_F(SessionTimeAxis, InfoTellsTheRunCyclesAndTimes) {
  const fs::path session = replayedSession(false);
  const auto info = run({"info", session.string()}, "info");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("runs: 1\n"));
  EXPECT_THAT(info.out, HasSubstr("positioning specified"));
  // The last cycle is still open when the capture ends, as every replay leaves it.
  EXPECT_THAT(info.out, HasSubstr("cycles: 299\n"));
  EXPECT_THAT(info.out, HasSubstr("duration: 23.840 s\n"));
  EXPECT_THAT(info.out, HasSubstr("(record time)"));
  EXPECT_THAT(info.out, HasSubstr("devices: 6\n"));
  const auto json = run({"info", session.string(), "--json"}, "json");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_THAT(json.out,
              HasSubstr("\"cycles\":299,\"estimated_cycles\":0,\"duration_us\":23840000"));
  EXPECT_THAT(json.out, HasSubstr("\"clock\":\"record\""));
}

// A session written before cycle times were kept has neither axis table: it is timed by cycle
// order, and says so.
TEST_F(SessionTimeAxis, SessionWithoutTheAxisIsTimedByCycleOrder) {
  const fs::path session = replayedSession(false);
  const std::string whole = exportText(session, {}, "whole");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(session.string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE session_cycles; DROP TABLE session_runs;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const auto info = run({"info", session.string()}, "info");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("runs: none recorded"));
  EXPECT_THAT(info.out, HasSubstr("299 of 299 cycles timed by cycle order"));
  EXPECT_THAT(info.out, HasSubstr("duration: 23.840 s\n"));
  EXPECT_EQ(exportText(session, {}, "again"), whole);
  EXPECT_TRUE(exportText(session, {"--from", "1.04", "--to", "3.04"}, "range") ==
              expectedRange(whole, 1'040'000, 3'040'000));
}

TEST_F(SessionTimeAxis, RangeThatHoldsNoCycleWritesNoFile) {
  const fs::path session = replayedSession(false);
  const fs::path csv = dir / "late.csv";
  const auto late = run({"export", session.string(), "--csv", csv.string(), "--from", "900"});
  EXPECT_EQ(late.status, 0) << late.err;
  EXPECT_THAT(late.out, HasSubstr("Data list is empty."));
  EXPECT_FALSE(fs::exists(csv));
}

TEST_F(SessionTimeAxis, BadRangesAreRefused) {
  const fs::path session = dir / "none.session";
  const std::string csv = (dir / "out.csv").string();
  const struct {
    std::vector<std::string> range;
    std::string message;
  } cases[] = {
      {{"--from", "abc"}, "--from abc: not a number of seconds"},
      {{"--from", "-1"}, "--from -1: not a number of seconds"},
      {{"--to", "1e3"}, "--to 1e3: not a number of seconds"},
      {{"--to"}, "--to needs a number of seconds"},
      {{"--from", "5", "--to", "5"}, "--to must be later than --from"},
      {{"--from", "1", "--salvage"}, "--from and --to cannot be used with --salvage"},
  };
  for (const auto& bad : cases) {
    std::vector<std::string> args{"export", session.string(), "--csv", csv};
    args.insert(args.end(), bad.range.begin(), bad.range.end());
    const auto refused = run(args);
    EXPECT_EQ(refused.status, 2) << bad.message;
    EXPECT_THAT(refused.err, HasSubstr(bad.message));
  }
}

TEST_F(SessionTimeAxis, InfoOfWhatIsNotASession) {
  const fs::path text = dir / "notes.txt";
  std::ofstream(text) << "not a session\n";
  const auto info = run({"info", text.string()});
  EXPECT_EQ(info.status, 1);
  EXPECT_THAT(info.err, HasSubstr("is not a velk session file"));
  EXPECT_EQ(run({"info"}).status, 2);
  EXPECT_EQ(run({"info", text.string(), "--bogus"}).status, 2);
}

}  // namespace
}  // namespace velk
