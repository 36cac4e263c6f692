// `velk-cli export SESSION --positions OUT`: the tracks of a replayed simulation against the
// scene's truth and against the table they come from, the session's view of them, and the
// options that choose their form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/simulated_session.h"
#include "core/runtime/utc_text.h"
#include "core/site/site_frame.h"
#include "core/store/session_context.h"
#include "core/store/sqlite_handle.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The tests index fields by this order: 0 is the wall clock, 1 the period's start in seconds, 3
// the tag, 5 and 6 the smoothed position, 7 and 8 the raw one, 10 and 11 the solve's anchors and
// residual. Moving or inserting a column means changing those indices too; the JSON Lines keys are
// held to the same list.
const std::vector<std::string> kHeader{"time_utc", "t_s",  "station", "tag",
                                       "name",     "x_m",  "y_m",     "raw_x_m",
                                       "raw_y_m",  "mode", "anchors", "residual_mm"};

// One walk for the whole suite: 4 anchors, 2 tags, 60 s.
class PositionsExport : public ::testing::Test {
 protected:
  // Simulating once keeps the suite fast, so every test reads the same session and must leave it
  // unchanged. The process id in the directory name keeps test processes running side by side
  // apart, and 750 cycles of 80 ms make the 60 s.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("velk-positions-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    walk_ = test::simulateIntoSession(
        dir_, {"--anchors", "4", "--tags", "2", "--cycles", "750", "--seed", "11"});
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Runs the export to standard output with the options appended and returns the parsed CSV,
  // header included. The status check is an EXPECT because an ASSERT cannot be used in a function
  // that returns a value. `outcome` hands back the unparsed text for output that is not CSV. It
  // dereferences walk_, so the caller checks that first.
  static std::vector<std::vector<std::string>> exported(const std::vector<std::string>& options,
                                                        test::CliOutcome* outcome = nullptr) {
    std::vector<std::string> args{"export", walk_->session.string(), "--positions", "-"};
    args.insert(args.end(), options.begin(), options.end());
    const test::CliOutcome run = test::runCliIn(dir_, args, "export");
    if (outcome) *outcome = run;
    EXPECT_EQ(run.status, 0) << run.err;
    return test::parseCsv(run.out);
  }

  static fs::path dir_;
  // Stays empty when the simulation or its replay yields no session, which is why each test starts
  // with ASSERT_TRUE(walk_).
  static std::optional<test::SimulatedSession> walk_;
};

fs::path PositionsExport::dir_;
std::optional<test::SimulatedSession> PositionsExport::walk_;

// Takes a copy because it sorts. An even count gives the upper of the two middle values, so {1, 2,
// 3, 4} gives 3; an empty vector has no element to return and must not be passed.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Nearest element without interpolation: 1000 values give the one at index 900, 10 values the
// largest. Like median, it needs at least one value.
double percentile90(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() * 9 / 10];
}

// Each exported row is matched to the truth by tag, cycle and period, all worked out from the
// row's own t_s, so a wrong time shows up as a failed lookup or as a position error.
TEST_F(PositionsExport, PositionsAndTimesAreTheTruthsWithinTheTracksAccuracy) {
  ASSERT_TRUE(walk_);
  const test::SceneTruth truth = test::readTruth(walk_->truthFile);
  const auto lines = exported({});
  ASSERT_GT(lines.size(), 1000u);
  EXPECT_EQ(lines[0], kHeader);
  std::vector<double> errors[2];  // as surveyed, mirrored: distances cannot tell them apart
  std::vector<double> rawErrors[2];
  std::vector<double> residuals;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto& f = lines[i];
    ASSERT_EQ(f.size(), kHeader.size());
    EXPECT_EQ(f[0], "") << "a replay has no wall clock";
    EXPECT_EQ(f[9], "specified");
    // The solve's anchors and residual stand where the raw position does: all four anchors of
    // this walk.
    EXPECT_EQ(f[10].empty(), f[7].empty());
    EXPECT_EQ(f[11].empty(), f[7].empty());
    if (!f[10].empty()) {
      EXPECT_EQ(f[10], "4");
      residuals.push_back(std::stod(f[11]));
    }
    // t_s is the period's start: whole milliseconds on the 5 ms grid of the scene's cycles.
    const auto millis = static_cast<std::int64_t>(std::llround(std::stod(f[1]) * 1000));
    // A cycle is 80 ms, or 16 periods of 5 ms. A t_s of 1.235 is 1235 ms: cycle 15 starts at 1200
    // ms, and the remaining 35 ms make period 7.
    ASSERT_EQ(millis % 5, 0) << f[1];
    const auto index = static_cast<std::size_t>(millis / 80);
    const int period = static_cast<int>(millis % 80 / 5);
    ASSERT_LT(index, truth.periodMicros.size());
    // The truth's own time for that cycle and period must equal the printed one exactly, which
    // confirms the division above before the position is compared.
    EXPECT_EQ(truth.periodMicros[index][static_cast<std::size_t>(period)], millis * 1000);
    const test::TruePoint* at = truth.at(f[3], index, period);
    ASSERT_NE(at, nullptr) << f[3];
    const double x = std::stod(f[5]) * 1000;
    const double y = std::stod(f[6]) * 1000;
    // The errors are gathered against the truth and against its reflection in the x axis, in
    // millimetres.
    for (int mirror : {0, 1}) {
      errors[mirror].push_back(std::hypot(x - at->x, y - (mirror ? -at->y : at->y)));
      if (!f[7].empty()) {
        rawErrors[mirror].push_back(std::hypot(std::stod(f[7]) * 1000 - at->x,
                                               std::stod(f[8]) * 1000 - (mirror ? -at->y : at->y)));
      }
    }
    // Raw positions only at the slot periods.
    if (!f[7].empty()) {
      EXPECT_TRUE(period == 0 || period == 1 || period == 7 || period == 8) << period;
    }
  }
  // One choice for the whole walk, made on the smoothed errors and used for the raw ones too: a
  // track that changed handedness halfway would fit neither and fail.
  const int best = median(errors[0]) <= median(errors[1]) ? 0 : 1;
  // With 20 mm of ranging noise the smoothed track of this walk lies about 5 mm from the truth
  // (90 % within 10 mm); a row a period off (5 mm at walking pace) or a cycle off (80 mm) fails.
  EXPECT_LT(median(errors[best]), 15.0) << "median error, mm";
  EXPECT_LT(percentile90(errors[best]), 30.0) << "90th percentile error, mm";
  EXPECT_LT(median(rawErrors[best]), 60.0) << "median raw error, mm";
  // The ranges agree on a position within their noise (20 mm): a median residual near 10 mm.
  ASSERT_GT(residuals.size(), 1000u);
  // The lower bound matters as well: a residual that was always zero, or written in metres (10 mm
  // as 0.01), would pass the upper one.
  EXPECT_GT(median(residuals), 2.0);
  EXPECT_LT(median(residuals), 25.0);
}

TEST_F(PositionsExport, EverySmoothedRowOfTheTableOnceInRowOrderAndTheViewGivesTheSame) {
  ASSERT_TRUE(walk_);
  const auto table = test::parseCsv(test::fileText(walk_->tableCsv));
  ASSERT_GT(table.size(), 1u);
  // Finds columns by name so that the table may gain or reorder columns. An absent name gives the
  // header's length, an index past the end of the row, so the names used must exist.
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(table[0].begin(), table[0].end(), name) -
                                    table[0].begin());
  };
  const std::size_t did = column("did"), x = column("x"), y = column("y"), xu = column("xu"),
                    yu = column("yu"), period = column("periodId");
  // Repeats the export's rounding so that the fields can be compared as text: "1234.4" becomes
  // "1.234". An empty field stays empty, since a missing raw position must not turn into a zero.
  const auto metres = [](const std::string& mm) {
    if (mm.empty()) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::stod(mm) / 1000);
    return std::string(text);
  };
  std::vector<std::vector<std::string>> fromTable;
  for (std::size_t i = 1; i < table.size(); ++i) {
    const auto& r = table[i];
    // Table rows without a smoothed x or without a period have no row in the positions.
    if (r[x].empty() || r[period].empty()) continue;
    fromTable.push_back({r[did], metres(r[x]), metres(r[y]), metres(r[xu]), metres(r[yu])});
  }
  const auto lines = exported({});
  std::vector<std::vector<std::string>> fromPositions;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto& f = lines[i];
    fromPositions.push_back({f[3], f[5], f[6], f[7], f[8]});
  }
  // Comparing the whole lists catches a missing, doubled or reordered row as well as a wrong
  // value.
  EXPECT_EQ(fromPositions, fromTable);

  // The view in the session: the same rows and values, read with SQLite alone.
  SqliteConnection connection;
  connection.open(walk_->session.c_str(), SQLITE_OPEN_READONLY);
  // The printf calls round to the CSV's decimals so that text can be compared with text. There is
  // no ORDER BY: the rows are expected in the export's order as the view gives them.
  SqliteStatement view(connection.handle(),
                       "SELECT time_utc, printf('%.3f', t_s), tag, printf('%.3f', x_m), "
                       "printf('%.3f', y_m), raw_x_m, mode, anchors, printf('%.1f', "
                       "residual_mm) FROM positions;");
  std::size_t i = 1;
  while (view.step()) {
    ASSERT_LT(i, lines.size());
    const auto& f = lines[i++];
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view.column(0)));
    EXPECT_EQ(std::get<std::string>(view.column(1)), f[1]);
    EXPECT_EQ(std::get<std::string>(view.column(2)), f[3]);
    EXPECT_EQ(std::get<std::string>(view.column(3)), f[5]);
    EXPECT_EQ(std::get<std::string>(view.column(4)), f[6]);
    EXPECT_EQ(std::holds_alternative<std::monostate>(view.column(5)), f[7].empty());
    EXPECT_EQ(std::get<std::string>(view.column(6)), f[9]);
    // printf turns a NULL residual into 0.0, so the residual is compared only where there are
    // anchors; elsewhere a NULL anchors column is the check.
    if (f[10].empty()) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(view.column(7)));
    } else {
      EXPECT_EQ(std::to_string(std::get<std::int64_t>(view.column(7))), f[10]);
      EXPECT_EQ(std::get<std::string>(view.column(8)), f[11]);
    }
  }
  // The assertion in the loop catches surplus view rows, this one missing rows.
  EXPECT_EQ(i, lines.size());
}

// A session that knows its installation: a station, names, a site frame and the wall clock
// (written into a copy of the replayed session as a live run records them).
TEST_F(PositionsExport, NamesStationWallClockAndTheSiteFrameComeFromTheSession) {
  ASSERT_TRUE(walk_);
  const fs::path copy = dir_ / "live.session";
  // The changes below go into a copy because the other tests rely on a session without names, wall
  // clock or site frame.
  fs::copy_file(walk_->session, copy, fs::copy_options::overwrite_existing);
  constexpr std::int64_t kEpochMicros = 1'798'000'000'123'000;  // 2026-12-22T...
  // Mirroring, a quarter turn and two different offsets: leaving out any one part of the transform
  // moves the positions.
  const RecordedSiteFrame frame{true, std::numbers::pi / 2, 1500.0, -250.0};
  {
    // This block ends the writing connection's scope before velk-cli opens the copy.
    SqliteConnection connection;
    connection.open(copy.c_str(), SQLITE_OPEN_READWRITE);
    createSessionContextTables(connection);
    // The comma and the quotes make the name survive only if the CSV export quotes and doubles
    // them properly.
    recordDeviceName(connection, "B70001", "forklift, \"blue\"");
    recordRunContext(connection, 1, RunContext{"hall-2", frame});
    // The clock mark and the shifted cycle times belong together: the first says the times are
    // wall clock, the second makes them so.
    connection.execute("UPDATE session_runs SET clock = 'wall';");
    connection.execute("UPDATE session_cycles SET time_us = time_us + " +
                       std::to_string(kEpochMicros) + ";");
  }
  const auto survey = test::parseCsv(
      test::runCliIn(dir_, {"export", copy.string(), "--positions", "-"}, "survey").out);
  const test::CliOutcome siteRun = test::runCliIn(
      dir_, {"export", copy.string(), "--positions", "-", "--frame", "site"}, "site");
  ASSERT_EQ(siteRun.status, 0) << siteRun.err;
  const auto site = test::parseCsv(siteRun.out);
  ASSERT_EQ(site.size(), survey.size());
  ASSERT_GT(site.size(), 1u);
  const SiteFrame transform{frame.mirrored, frame.rotationRadians, frame.offsetXMm,
                            frame.offsetYMm};
  for (std::size_t i = 1; i < site.size(); ++i) {
    const auto& s = site[i];
    const auto& v = survey[i];
    const auto micros = static_cast<std::int64_t>(std::llround(std::stod(s[1]) * 1e6));
    // t_s still counts from the start of the walk: a row at 20.005 s must show the epoch plus
    // 20,005,000 microseconds.
    EXPECT_EQ(s[0], isoUtcText(kEpochMicros + micros)) << s[1];
    EXPECT_EQ(s[2], "hall-2");
    EXPECT_EQ(s[4], s[3] == "B70001" ? "forklift, \"blue\"" : "");
    const Point2 expected = transform.toSite(std::stod(v[5]) * 1000, std::stod(v[6]) * 1000);
    // Both exports are rounded to whole millimetres, and a quarter turn with whole-millimetre
    // offsets maps whole millimetres onto whole millimetres. Half a millimetre therefore leaves no
    // room for a row one millimetre off; the 1e-6 absorbs floating-point error.
    EXPECT_NEAR(std::stod(s[5]) * 1000, expected.x, 0.5 + 1e-6);
    EXPECT_NEAR(std::stod(s[6]) * 1000, expected.y, 0.5 + 1e-6);
  }
  // The view carries the wall clock too (survey frame).
  SqliteConnection connection;
  connection.open(copy.c_str(), SQLITE_OPEN_READONLY);
  SqliteStatement view(connection.handle(),
                       "SELECT time_utc, station, name FROM positions LIMIT 1;");
  ASSERT_TRUE(view.step());
  EXPECT_EQ(std::get<std::string>(view.column(0)), survey[1][0]);
  EXPECT_EQ(std::get<std::string>(view.column(1)), "hall-2");
}

TEST_F(PositionsExport, JsonLinesHoldTheSameValuesUnderTheSameKeys) {
  ASSERT_TRUE(walk_);
  const auto csv = exported({});
  test::CliOutcome run;
  // The returned CSV parse means nothing for JSON Lines and is dropped; the text is taken from
  // `run`.
  exported({"--format", "jsonl"}, &run);
  std::istringstream lines(run.out);
  std::size_t i = 1;
  for (std::string line; std::getline(lines, line); ++i) {
    ASSERT_LT(i, csv.size());
    // ordered_json keeps the keys as written, so their order can be checked against the header;
    // the plain json type would sort them.
    const nlohmann::ordered_json row = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (const auto& [key, value] : row.items()) keys.push_back(key);
    ASSERT_EQ(keys, kHeader);
    EXPECT_TRUE(row["time_utc"].is_null());
    EXPECT_EQ(row["tag"].get<std::string>(), csv[i][3]);
    EXPECT_NEAR(row["x_m"].get<double>(), std::stod(csv[i][5]), 1e-9);
    EXPECT_EQ(row["raw_x_m"].is_null(), csv[i][7].empty());
    EXPECT_EQ(row["anchors"].is_null(), csv[i][10].empty());
    if (!csv[i][11].empty()) {
      EXPECT_NEAR(row["residual_mm"].get<double>(), std::stod(csv[i][11]), 1e-9);
    }
  }
  EXPECT_EQ(i, csv.size());
}

TEST_F(PositionsExport, FromAndToKeepTheCyclesOpenedInTheRangeAndAFileEqualsStandardOutput) {
  ASSERT_TRUE(walk_);
  const auto all = exported({});
  const auto part = exported({"--from", "20", "--to", "30.5"});
  std::vector<std::vector<std::string>> expected{all[0]};
  for (std::size_t i = 1; i < all.size(); ++i) {
    const double t = std::stod(all[i][1]);
    // A cycle opened before 30.5 s keeps its periods up to 75 ms later.
    const double opened = std::floor(t * 1000 / 80 + 1e-9) * 0.08;
    // The range applies to the cycle's start, not the row's time. A row at 30.555 s belongs to
    // cycle 381, opened at 30.48 s, and stays; one at 30.56 s opens cycle 382 and goes. The 1e-9
    // margins keep rounding from moving a row that lies exactly on a boundary.
    if (opened >= 20 - 1e-9 && opened < 30.5 - 1e-9) expected.push_back(all[i]);
  }
  EXPECT_GT(expected.size(), 500u);
  EXPECT_EQ(part, expected);

  const fs::path file = dir_ / "positions.csv";
  const test::CliOutcome written = test::runCliIn(
      dir_, {"export", walk_->session.string(), "--positions", file.string()}, "file");
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(test::parseCsv(test::fileText(file)), all);
  // The header starts at the first byte, with no byte-order mark before it.
  EXPECT_EQ(test::fileText(file).substr(0, kHeader[0].size()), kHeader[0]);
  EXPECT_NE(test::fileText(file).back(), '\n') << "no line end after the last line";
}

TEST_F(PositionsExport, BadRequestsAreRefusedWithOneClearLine) {
  ASSERT_TRUE(walk_);
  const std::string session = walk_->session.string();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--frame", "site"}, 2, "records no site frame"},
      {{"--frame", "room"}, 2, "--frame needs survey or site, not 'room'"},
      {{"--format", "xml"}, 2, "--format needs csv or jsonl, not 'xml'"},
      {{"--from", "30", "--to", "10"}, 2, "--to must be later than --from"},
      {{"--csv", "table.csv"}, 2, "--csv belongs to the table's export"},
  };
  // Each case is added to an otherwise valid command, so the named option alone causes the
  // refusal, and it must come before even the header is printed.
  for (const auto& c : cases) {
    std::vector<std::string> args{"export", session, "--positions", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliOutcome run = test::runCliIn(dir_, args, "bad");
    EXPECT_EQ(run.status, c.status) << c.says;
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_EQ(run.out, "") << c.says;
  }
  const test::CliOutcome itself =
      test::runCliIn(dir_, {"export", session, "--positions", session}, "itself");
  EXPECT_EQ(itself.status, 2);
  EXPECT_THAT(itself.err, HasSubstr("is the session file itself"));
  const test::CliOutcome notSession = test::runCliIn(
      dir_, {"export", walk_->truthFile.string(), "--positions", "-"}, "not-a-session");
  // A wrong request exits with 2; an input that turns out not to be a session exits with 1.
  EXPECT_EQ(notSession.status, 1);
  EXPECT_THAT(notSession.err, HasSubstr("is not a velk session file"));
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

// Before the survey (15 s) there is nothing smoothed: the header alone, an empty JSON Lines
// file, a report of no tags.
TEST(PositionsExportOfNoTracks, GivesTheHeaderAloneAndAnEmptyReport) {
  const fs::path dir = test::freshTestDirectory("velk-positions");
  // 100 cycles of 80 ms last 8 s, which ends the walk before the survey is done.
  const auto walk = test::simulateIntoSession(
      dir, {"--anchors", "4", "--tags", "1", "--cycles", "100", "--seed", "5"});
  ASSERT_TRUE(walk);
  const std::string session = walk->session.string();
  const test::CliOutcome csv = test::runCliIn(dir, {"export", session, "--positions", "-"}, "csv");
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "time_utc,t_s,station,tag,name,x_m,y_m,raw_x_m,raw_y_m,mode,anchors,"
            "residual_mm");
  const test::CliOutcome jsonl =
      test::runCliIn(dir, {"export", session, "--positions", "-", "--format", "jsonl"}, "jsonl");
  EXPECT_EQ(jsonl.status, 0) << jsonl.err;
  EXPECT_EQ(jsonl.out, "");
  const test::CliOutcome report = test::runCliIn(
      dir, {"report", session, "--out", (dir / "report").string(), "--json"}, "report");
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_TRUE(nlohmann::json::parse(report.out)["tags"].empty());
  // A PNG file begins with a non-text byte followed by these three letters, so the heatmap is a
  // real image even with no tags to draw.
  EXPECT_EQ(test::fileText(dir / "report" / "heatmap.png").substr(1, 3), "PNG");
}

}  // namespace
}  // namespace velk
