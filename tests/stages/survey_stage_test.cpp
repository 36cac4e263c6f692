/*
 * Runs the anchor survey on three anchors with known mutual distances, using in-memory ranges and
 * layout lines in place of a database. The fixture fills the ranges and device records; a test
 * then adjusts the row numbering or empties the ranges before calling start, and checks whether
 * the survey located the anchors and which lines it wrote.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/solver/solver_channel.h"
#include "core/survey/anchor_survey.h"
#include "stages/in_memory_ports.h"
#include "support/packet_builders.h"

namespace velk::stages {
namespace {

// A triangle whose sides are whole ranges of 1000, 800 and 600 units; each anchor is ranged by
// its peers in `rows` rows of four equal values.
class SurveyStage : public ::testing::Test {
 protected:
  SurveyStage() {
    solver.connect(&port);
    const struct {
      const char* id;
      int rows;
    } anchors[] = {{"0A0002", 8}, {"0A0003", 7}, {"0A0001", 6}};
    // Sorting the two ids makes the distance the same in both directions. Since 600² + 800² =
    // 1000², the triangle has its right angle at 0A0001.
    const auto range = [](const std::string& a, const std::string& b) -> std::int64_t {
      const std::string pair = a < b ? a + b : b + a;
      if (pair == "0A00020A0003") return 1000;
      if (pair == "0A00010A0002") return 800;
      return 600;
    };
    for (const auto& ranged : anchors) {
      for (const auto& peer : anchors) {
        if (std::string(ranged.id) == peer.id) continue;
        // Keyed by the ranged anchor first, then its peer. With 8 rows, 0A0002 gets 32 equal
        // values from each of its two peers.
        ranges.ranges[{ranged.id, peer.id}] = std::vector<std::int64_t>(
            4 * static_cast<std::size_t>(ranged.rows), range(ranged.id, peer.id));
      }
      AdminRecord record;
      record.deviceId = ranged.id;
      record.hwId = kAnchorHwId;
      devices.push_back(record);
    }
  }

  CapturedDiagnostics diagnostics;
  velk::testing::RecordingPort port;
  SolverChannel solver;
  FixedAnchorRanges ranges;
  RecordedLayoutLines lines;
  std::vector<AdminRecord> devices;
  AnchorSurvey survey{ranges, lines, diagnostics, solver};
};

TEST_F(SurveyStage, ReadsOnlyTheAnchorRangesAndWritesOneLinePerAnchorFromTheFirstRowOfThisRun) {
  // The three lines must land on rows 41, 42 and 43 in id order, although the devices are handed
  // over as 0A0002, 0A0003, 0A0001.
  lines.firstId = 41;
  survey.start(devices);
  ASSERT_TRUE(survey.located()) << ::testing::PrintToString(diagnostics.lines());
  EXPECT_TRUE(port.requests.empty());
  ASSERT_EQ(lines.lines().size(), 3u);
  const std::vector<std::string> byId{"0A0001", "0A0002", "0A0003"};
  std::int64_t id = 41;
  for (const auto& [row, line] : lines.lines()) {
    EXPECT_EQ(row, id);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind("DID:" + byId[static_cast<std::size_t>(id - 41)] + " X : ", 0), 0u)
        << line;
    ++id;
  }
  // The anchor with the lowest id is the origin of the layout.
  EXPECT_EQ(lines.lines().at(41).rfind("DID:0A0001 X : 0 Y : 0 ", 0), 0u);
}

TEST_F(SurveyStage, ALineWithoutItsRowYetIsSaidAndTheSurveyStillLocates) {
  // Only row 1 exists, so 0A0001 gets its line while the lines for rows 2 and 3 are reported as
  // not written.
  lines.lastRowId = 1;
  survey.start(devices);
  EXPECT_TRUE(survey.located());
  EXPECT_EQ(lines.lines().size(), 1u);
  EXPECT_TRUE(diagnostics.contains(
      "anchor parameter line of 0A0002 not written: no row 2 in the table yet"));
  EXPECT_TRUE(diagnostics.contains(
      "anchor parameter line of 0A0003 not written: no row 3 in the table yet"));
}

TEST_F(SurveyStage, WithoutRangesTheSurveyEndsWithoutALineWritten) {
  // The constructor has already filled the ranges, so they must be emptied before start.
  ranges.ranges.clear();
  survey.start(devices);
  EXPECT_FALSE(survey.located());
  EXPECT_TRUE(lines.lines().empty());
}

}  // namespace
}  // namespace velk::stages
