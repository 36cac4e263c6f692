// The positioning mode of velk-cli replay: the option, its refusal of a bad value, and what the
// robust mode gives for a scene whose ranges are now and then blocked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;

// Cuts at the first CR or LF, so a header compares equal whether its line ends in CRLF or LF. Text
// with neither comes back whole, since the npos from the search makes substr take everything.
std::string firstLine(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// Rows of the CSV with a raw (xu) and a smoothed (x) position.
struct Filled {
  // Counts each line after the header, with or without positions in it, so two replays of one
  // capture can be checked for equal length apart from how many cells they fill.
  int rows = 0;
  int raw = 0;
  int smoothed = 0;
};

// Finds the two columns by their header names, so the count does not depend on column order. Cells
// are split at plain commas; a quoted cell holding a comma would shift the columns after it. Empty
// text gives three zeros.
Filled filledRows(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  // The CR has to go before splitting, or the last column's name would carry it and never match a
  // lookup.
  std::stringstream heads(line.substr(0, line.find('\r')));
  for (std::string name; std::getline(heads, name, ',');) header.push_back(name);
  // A name that is not in the header gives header.size(), one past the last column. With 10
  // columns that is index 10, which a row of at most 10 cells never reaches, so the count stays 0
  // instead of failing.
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t xu = column("xu");
  const std::size_t x = column("x");
  Filled filled;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream fields(line.substr(0, line.find('\r')));
    // getline yields nothing after a final comma: "a,b," gives two cells, not three. A row whose
    // last columns are empty is therefore shorter than the header.
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    ++filled.rows;
    // The size check comes first because such a short row has no cell at this index; it counts as
    // not filled.
    if (xu < cells.size() && !cells[xu].empty()) ++filled.raw;
    if (x < cells.size() && !cells[x].empty()) ++filled.smoothed;
  }
  return filled;
}

// The capture named here is not created by the test, so the message has to come from checking the
// option, not from replaying.
TEST(ReplayPositioning, ABadModeIsRefusedWithWhatItTakes) {
  const auto dir = freshTestDirectory("velk_positioning");
  // One tail has a wrong value, the other ends the command line right after the option, where
  // there is no value to read.
  for (const std::vector<std::string>& tail : {std::vector<std::string>{"--positioning", "fast"},
                                               std::vector<std::string>{"--positioning"}}) {
    std::vector<std::string> args = {"replay", (dir / "none.cap").string(), "--csv",
                                     (dir / "out.csv").string()};
    args.insert(args.end(), tail.begin(), tail.end());
    const CliRun run{args, dir / "out.txt", dir / "err.txt"};
    EXPECT_EQ(runCli(run), 2);
    const std::string err = fileText(run.err);
    EXPECT_THAT(err, HasSubstr("--positioning needs specified or robust"));
    // Only the two-word tail has a value for the message to quote.
    if (tail.size() == 2) {
      EXPECT_THAT(err, HasSubstr("not 'fast'"));
    }
    // A refused command must leave no output behind, not even an empty table.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  }
}

TEST(ReplayPositioning, RobustKeepsTheTableAndFillsItsPositions) {
  const auto dir = freshTestDirectory("velk_positioning");
  const std::string capture = (dir / "scene.cap").string();
  // Both modes replay this one capture, so a difference between their tables comes from the mode
  // alone.
  const CliRun simulate{
      {"simulate", "--out", capture, "--truth", (dir / "scene.json").string(), "--cycles", "300",
       "--seed", "77", "--nlos-rate", "0.05", "--nlos-min-mm", "300", "--nlos-max-mm", "1500"},
      dir / "sim.txt",
      dir / "sim.err"};
  ASSERT_EQ(runCli(simulate), 0) << fileText(simulate.err);

  std::string csv[2];
  const char* modes[2] = {"specified", "robust"};
  for (int i = 0; i < 2; ++i) {
    // Each mode writes its own table, while the two log files are reused: the second run may
    // replace them because the first run's status is already checked.
    const std::string out = (dir / (std::string(modes[i]) + ".csv")).string();
    const CliRun replay{{"replay", capture, "--csv", out, "--positioning", modes[i]},
                        dir / "replay.txt",
                        dir / "replay.err"};
    ASSERT_EQ(runCli(replay), 0) << fileText(replay.err);
    csv[i] = fileText(out);
  }
  // The same header and rows; the positions are the robust stages' own.
  EXPECT_EQ(firstLine(csv[0]), firstLine(csv[1]));
  const Filled specified = filledRows(csv[0]);
  const Filled robust = filledRows(csv[1]);
  EXPECT_EQ(specified.rows, robust.rows);
  // Without this, a mode option that is accepted but ignored would pass the comparisons of header,
  // rows and raw counts.
  EXPECT_NE(csv[0], csv[1]);
  // Reflected ranges cost the specified solve slots; the robust one keeps nearly all.
  EXPECT_GE(robust.raw, specified.raw);
  // Rules out two empty tables, which the comparison above would accept. The check below then asks
  // for more than 3 smoothed rows per raw one: a fully solved cycle gives 16 against 4, a ratio of
  // 4, which leaves some room for cycles without a track.
  EXPECT_GT(robust.raw, 0);
  // A raw position goes to 4 of a cycle's 16 period rows, a track to all 16.
  EXPECT_GT(robust.smoothed, 3 * robust.raw);
}

TEST(ReplayPositioning, TheDefaultIsTheSpecifiedMode) {
  const auto dir = freshTestDirectory("velk_positioning");
  const std::string capture = (dir / "scene.cap").string();
  ASSERT_EQ(runCli({{"simulate", "--out", capture, "--truth", (dir / "scene.json").string(),
                     "--cycles", "260", "--seed", "5", "--nlos-rate", "0.05"},
                    dir / "sim.txt",
                    dir / "sim.err"}),
            0);
  std::string text[2];
  std::string log[2];
  // The first run leaves the option out, the second names the mode; everything else but the output
  // names is the same.
  const std::vector<std::string> extra[2] = {{}, {"--positioning", "specified"}};
  for (int i = 0; i < 2; ++i) {
    const std::string out = (dir / ("out" + std::to_string(i) + ".csv")).string();
    std::vector<std::string> args = {"replay", capture, "--csv", out};
    args.insert(args.end(), extra[i].begin(), extra[i].end());
    const CliRun run{args, dir / ("log" + std::to_string(i)), dir / "err"};
    ASSERT_EQ(runCli(run), 0);
    text[i] = fileText(out);
    log[i] = fileText(run.out);
  }
  EXPECT_EQ(text[0], text[1]);
  // Only the sizes are compared. The paths out0.csv and out1.csv differ in one digit but not in
  // length, so a log that names its output keeps its size. Names of unequal length could break
  // this.
  EXPECT_EQ(log[0].size(), log[1].size());
}

TEST(ReplayPositioning, TheSessionRecordsTheModeOfEachRun) {
  const auto dir = freshTestDirectory("velk_positioning");
  const std::string capture = (dir / "scene.cap").string();
  const std::string session = (dir / "day.velk").string();
  ASSERT_EQ(runCliIn(dir,
                     {"simulate", "--out", capture, "--truth", (dir / "scene.json").string(),
                      "--cycles", "240", "--seed", "9"},
                     "sim")
                .status,
            0);
  const CliOutcome replay = runCliIn(dir,
                                     {"replay", capture, "--csv", (dir / "out.csv").string(),
                                      "--session", session, "--positioning", "robust"},
                                     "replay");
  ASSERT_EQ(replay.status, 0) << replay.err;
  const CliOutcome info = runCliIn(dir, {"info", session}, "info");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("positioning robust"));
  // The default mode must not be listed beside the one that was asked for.
  EXPECT_THAT(info.out, ::testing::Not(HasSubstr("positioning specified")));
}

TEST(ReplayHeights, ABadHeightsFileOrHeightIsRefusedWithWhatIsWrong) {
  const auto dir = freshTestDirectory("velk_heights");
  const auto bad = dir / "heights.json";
  // The tag's height is a string where a number is needed. The temporary stream closes at the end
  // of the statement, so the file is complete before the CLI reads it.
  std::ofstream(bad) << R"({"anchor_height_mm": 2500, "tags": {"B70001": "waist"}})";
  struct Case {
    std::vector<std::string> tail;
    std::string says;
  };
  // Each case pairs the extra arguments with the text expected on standard error: a wrong type
  // inside the file, a file that does not exist, a number with a unit behind it, and a negative
  // height.
  const std::vector<Case> cases = {
      {{"--heights", bad.string()},
       "--heights " + bad.string() + ": \"tags\" B70001 is not a number"},
      {{"--heights", (dir / "none.json").string()}, "cannot be read"},
      {{"--anchor-height", "2.5m"}, "--anchor-height needs a height in millimetres"},
      {{"--tag-height", "-100"}, "--tag-height needs a height in millimetres"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"replay",        (dir / "none.cap").string(),
                                     "--csv",         (dir / "out.csv").string(),
                                     "--positioning", "robust"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    const CliRun run{args, dir / "out.txt", dir / "err.txt"};
    EXPECT_EQ(runCli(run), 2) << c.says;
    EXPECT_THAT(fileText(run.err), HasSubstr(c.says));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  }
}

// Replays one capture with heights given, then without them, then twice in the specified mode.
TEST(ReplayHeights, TheRunRecordsTheHeightsAndAnEstimateIsToldOnStandardError) {
  const auto dir = freshTestDirectory("velk_heights");
  const std::string capture = (dir / "scene.cap").string();
  ASSERT_EQ(runCliIn(dir,
                     {"simulate", "--out", capture, "--truth", (dir / "scene.json").string(),
                      "--cycles", "300", "--seed", "21", "--building", "--tags", "2"},
                     "sim")
                .status,
            0);
  // Given: recorded in the run, shown by info; nothing estimated.
  const std::string session = (dir / "day.velk").string();
  const auto heights = dir / "heights.json";
  std::ofstream(heights) << R"({"anchor_height_mm": 2500, "tags": {"B70002": 1000}})";
  // Heights come from two places here, the file and --tag-height. The info output must show them
  // merged into one object, with the option's 1000 as tag_height_mm beside the file's own entries.
  const CliOutcome given =
      runCliIn(dir,
               {"replay", capture, "--csv", (dir / "given.csv").string(), "--session", session,
                "--positioning", "robust", "--heights", heights.string(), "--tag-height", "1000"},
               "given");
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_THAT(given.err, ::testing::Not(HasSubstr("estimated")));
  const CliOutcome info = runCliIn(dir, {"info", session}, "info");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("positioning robust"));
  EXPECT_THAT(info.out, HasSubstr(R"(heights {"anchor_height_mm": 2500, "tag_height_mm": 1000, )"
                                  R"("tags": {"B70002": 1000}})"));
  // Not given: each tag's offset below the anchors is estimated, and said.
  const CliOutcome estimated = runCliIn(
      dir, {"replay", capture, "--csv", (dir / "est.csv").string(), "--positioning", "robust"},
      "estimated");
  ASSERT_EQ(estimated.status, 0) << estimated.err;
  // The text stops after the first digit, so the estimate may vary: 1480 would match, 980 would
  // not.
  EXPECT_THAT(estimated.err, HasSubstr("velk-cli replay: tag B70001 is carried about 1"));
  EXPECT_THAT(estimated.err, HasSubstr("mm below the anchors (estimated from its ranges)"));
  // The specified mode takes no heights: its table is what it was without them.
  std::string specified[2];
  // Run 0 has no heights and run 1 has the file.
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> args = {"replay", capture, "--csv",
                                     (dir / ("specified-mode" + std::to_string(i) + ".csv")).string()};
    if (i == 1) args.insert(args.end(), {"--heights", heights.string()});
    ASSERT_EQ(runCliIn(dir, args, "specified-mode" + std::to_string(i)).status, 0);
    specified[i] = fileText(dir / ("specified-mode" + std::to_string(i) + ".csv"));
  }
  EXPECT_EQ(specified[0], specified[1]);
}

}  // namespace
}  // namespace velk::test
