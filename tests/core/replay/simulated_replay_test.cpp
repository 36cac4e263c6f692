// Simulated captures replayed through the whole processor: which rows the table ends up with, and
// how they line up with the scene's ground truth, cycle by cycle and period by period.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/capture/capture_reader.h"
#include "core/capture/timed_capture_writer.h"
#include "core/replay/replay.h"
#include "sim/scene_stream.h"

namespace velk {
namespace {

using sim::CycleTruth;
using sim::SceneConfig;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr double kMmPerUnit = 4.617;
constexpr std::array<int, 4> kTagValuePeriods = {0, 1, 7, 8};
constexpr std::int64_t kSurveyDelayUs = 15'000'000;

struct ReplayedScene {
  std::vector<sim::AnchorPlacement> anchors;
  std::vector<sim::TagDevice> tags;
  std::vector<CycleTruth> truth;
  std::vector<MeasurementRow> rows;
  std::vector<std::string> diagnostics;
  std::size_t bytes = 0;  // the capture's stream

  // Rows reach the table at the commit that the next cycle's first frame causes, so the last
  // cycle of a capture is still open when it ends.
  std::size_t committedCycles() const { return truth.size() - 1; }
};

// Simulates `cycles` cycles and replays them as a timed capture, going through the capture's
// byte form as a file would.
ReplayedScene simulateAndReplay(const SceneConfig& config, std::int64_t cycles) {
  sim::SceneStream stream(config, cycles);
  std::vector<TimedRecord> records;
  std::size_t bytes = 0;
  while (auto chunk = stream.next()) {
    bytes += chunk->bytes.size();
    records.push_back({chunk->time, std::move(chunk->bytes)});
  }
  ReplayedScene run{
      stream.scene().anchors(), stream.scene().tags(), stream.takeTruth(), {}, {}, bytes};

  const Capture capture = parseCapture(encodeTimedCapture(records));
  CapturedDiagnostics diagnostics;
  run.rows = replayCapture(capture, ReplayOptions{}, diagnostics);
  run.diagnostics = diagnostics.lines();
  return run;
}

// The ranging value of the true distance from an anchor to a tag standing at `at`.
double exactUnits(const sim::AnchorPlacement& anchor, const sim::TagDevice& tag, sim::Vec2 at) {
  return sim::distance(anchor.position, {at.x, at.y, tag.heightMm}) / kMmPerUnit;
}

using PeriodKey = std::tuple<std::int64_t, std::string, std::int64_t>;  // cycle, device, period

std::map<PeriodKey, const MeasurementRow*> periodRows(const std::vector<MeasurementRow>& rows) {
  std::map<PeriodKey, const MeasurementRow*> byKey;
  for (const MeasurementRow& row : rows) {
    if (!row.periodId) continue;
    const bool fresh =
        byKey.emplace(PeriodKey{row.cycleId, row.did.value_or(""), *row.periodId}, &row).second;
    EXPECT_TRUE(fresh) << "two rows for " << row.toString();
  }
  return byKey;
}

bool isAnchorToAnchor(const MeasurementRow& row) {
  return !row.periodId && row.dida2a.has_value();
}

std::vector<std::int64_t> tagValues(const MeasurementRow& row) {
  std::vector<std::int64_t> values;
  for (const auto& value : {row.tof1, row.tof2, row.tof3, row.tof4})
    values.push_back(value.value_or(-1));
  return values;
}

// A small exact scene (no noise, anchors at different heights, many impacts): every row of every
// committed cycle can be predicted from the truth.
TEST(SimulatedReplay, FillsTheTableWithPeriodRowsAnchorRowsAndEventsThatMatchTheTruth) {
  SceneConfig config;
  config.anchorCount = 4;
  config.tagCount = 2;
  config.noiseMm = 0.0;
  config.anchorHeightSpreadMm = 800.0;
  config.tagHeightMm = 1400.0;
  config.impactRate = 0.25;
  config.seed = 5;
  const ReplayedScene run = simulateAndReplay(config, 40);
  const auto& anchors = run.anchors;
  const auto& tags = run.tags;

  // Before the survey nothing has anything to report: no undecodable frame, no failed write.
  EXPECT_THAT(run.diagnostics, IsEmpty());
  ASSERT_EQ(run.rows.size(), run.committedCycles() * (tags.size() * 16 + anchors.size()));

  const auto byKey = periodRows(run.rows);
  for (std::size_t c = 0; c < run.committedCycles(); ++c) {
    const CycleTruth& cycle = run.truth[c];
    for (std::size_t t = 0; t < tags.size(); ++t) {
      for (int period = 0; period < 16; ++period) {
        SCOPED_TRACE("cycle " + std::to_string(cycle.cycleId) + " tag " + tags[t].idText +
                     " period " + std::to_string(period));
        const auto found = byKey.find({cycle.cycleId, tags[t].idText, period});
        ASSERT_NE(found, byKey.end());
        const MeasurementRow& row = *found->second;
        EXPECT_TRUE(row.ax && row.ay && row.az && row.gx && row.gy && row.gz && row.mx && row.my &&
                    row.mz);
        if (period >= static_cast<int>(anchors.size())) {
          // Only as many ranging packets as anchors: the later periods carry no ranges.
          EXPECT_FALSE(row.dida2a || row.tof1);
          continue;
        }
        // The k-th ranging packet of the cycle fills period k, with that anchor's four values.
        const auto& anchor = anchors[static_cast<std::size_t>(period)];
        EXPECT_EQ(row.dida2a, anchor.idText);
        std::vector<std::int64_t> expected;
        for (int at : kTagValuePeriods) {
          expected.push_back(std::lround(
              exactUnits(anchor, tags[t], cycle.tags[t].room[static_cast<std::size_t>(at)])));
        }
        EXPECT_EQ(tagValues(row), expected);
        EXPECT_FALSE(row.tof5);
        EXPECT_TRUE(row.arrsi && row.trssi);
      }
    }
  }

  // One anchor-to-anchor row per anchor and cycle, four equal values at the true distance.
  std::map<std::int64_t, std::set<std::string>> sendersByCycle;
  std::set<std::pair<std::string, std::string>> orderedPairs;
  for (const MeasurementRow& row : run.rows) {
    if (!isAnchorToAnchor(row)) continue;
    const auto sender = std::find_if(anchors.begin(), anchors.end(),
                                     [&](const auto& a) { return a.idText == *row.dida2a; });
    const auto peer = std::find_if(anchors.begin(), anchors.end(),
                                   [&](const auto& a) { return a.idText == row.did; });
    ASSERT_TRUE(sender != anchors.end() && peer != anchors.end() && sender != peer)
        << row.toString();
    const std::int64_t units =
        std::lround(sim::distance(sender->position, peer->position) / kMmPerUnit);
    EXPECT_EQ(std::vector({row.tof1, row.tof2, row.tof7, row.tof8}),
              std::vector<std::optional<std::int64_t>>(4, units))
        << row.toString();
    EXPECT_FALSE(row.tof3);
    EXPECT_TRUE(sendersByCycle[row.cycleId].insert(sender->idText).second) << row.toString();
    orderedPairs.insert({sender->idText, peer->idText});
  }
  EXPECT_EQ(sendersByCycle.size(), run.committedCycles());
  for (const auto& [cycleId, senders] : sendersByCycle) {
    EXPECT_EQ(senders.size(), anchors.size()) << "cycle " << cycleId;
  }
  EXPECT_EQ(orderedPairs.size(), anchors.size() * (anchors.size() - 1));

  // An impact reported in a cycle marks the last period row of that tag in the cycle before.
  std::map<std::pair<std::int64_t, std::string>, std::string> expectedEvents;
  for (std::size_t c = 1; c < run.truth.size(); ++c) {
    for (const sim::ImpactTruth& impact : run.truth[c].impacts) {
      expectedEvents[{run.truth[c - 1].cycleId, impact.tagId}] =
          "HCO: " + std::to_string(impact.hco) + ", MBY: " + std::to_string(impact.mby);
    }
  }
  ASSERT_GE(expectedEvents.size(), 5u);
  std::map<std::pair<std::int64_t, std::string>, std::string> events;
  for (const MeasurementRow& row : run.rows) {
    if (!row.class_) continue;
    EXPECT_EQ(row.class_, "hit");
    EXPECT_EQ(row.periodId, 15);
    events[{row.cycleId, row.did.value_or("")}] = row.params.value_or("");
  }
  EXPECT_EQ(events, expectedEvents);
}

// The other forms the protocol allows for the same frames (spare bytes and bits, high group
// header bits, split groups, zero ids, no group where an anchor heard no tag, more samples,
// longer administration frames, other length splits) give the same table, cycle for cycle, also
// after the survey, when positions and tracks are written back.
TEST(SimulatedReplay, FrameVariationsReplayToTheSameTable) {
  SceneConfig config;
  config.tagCount = 3;
  config.dropRate = 0.45;
  config.impactRate = 0.3;
  config.seed = 7;
  const ReplayedScene plain = simulateAndReplay(config, 230);
  config.frameVariations = true;
  const ReplayedScene varied = simulateAndReplay(config, 230);
  EXPECT_GT(varied.bytes, plain.bytes + plain.bytes / 100);
  EXPECT_EQ(varied.truth.size(), plain.truth.size());
  ASSERT_EQ(varied.rows.size(), plain.rows.size());
  ASSERT_TRUE(std::any_of(plain.rows.begin(), plain.rows.end(), [](const MeasurementRow& row) {
    return row.x.has_value();
  })) << "the survey ran and tracks were written";
  for (std::size_t i = 0; i < plain.rows.size(); ++i)
    ASSERT_EQ(varied.rows[i], plain.rows[i]) << "row " << i << ": " << varied.rows[i].toString();
  EXPECT_THAT(varied.diagnostics, Not(Contains(HasSubstr("resync"))));
  EXPECT_THAT(varied.diagnostics, Not(Contains(HasSubstr("undecodable"))));
}

// A default scene (six anchors, three tags, 80 ms cycles, 20 mm noise) for 20 s: the survey runs
// 15 s into the replay's clock, which is the truth's clock.
class DefaultSceneReplay : public ::testing::Test {
 protected:
  // Simulated and replayed once, for all the tests of the suite.
  static const ReplayedScene& run() {
    static const ReplayedScene scene = simulateAndReplay(SceneConfig{}, 250);
    return scene;
  }

  // Index of the truth cycle with this wire id (the run is far too short to wrap).
  static std::size_t cycleIndex(std::int64_t cycleId) {
    return static_cast<std::size_t>(cycleId - run().truth.front().cycleId);
  }
};

TEST_F(DefaultSceneReplay, SurveyRunsAtFifteenSecondsOverWellOverAHundredCyclesOfAnchorRanges) {
  const auto& truth = run().truth;
  EXPECT_THAT(run().diagnostics, Not(::testing::Contains(HasSubstr("undecodable"))));
  EXPECT_THAT(run().diagnostics, ::testing::Contains("all anchors finished"));

  // The survey's parameter lines, one per anchor in id order, in the first rows of the table.
  std::vector<std::string> ids;
  for (const auto& anchor : run().anchors) ids.push_back(anchor.idText);
  std::sort(ids.begin(), ids.end());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    ASSERT_EQ(run().rows.at(k).id, static_cast<std::int64_t>(k + 1));
    EXPECT_THAT(run().rows.at(k).params.value_or(""),
                ::testing::StartsWith("DID:" + ids[k] + " X : "));
  }

  // Tags are positioned from the first cycle whose ranges all arrive once the survey is done.
  // With the survey due 15 s after the first frame (at time 0) and the solver answering at once,
  // that is the first cycle starting at or after 15 s on the truth's clock.
  std::size_t firstPositioned = truth.size();
  for (const MeasurementRow& row : run().rows) {
    if (row.xu) firstPositioned = std::min(firstPositioned, cycleIndex(row.cycleId));
  }
  std::size_t firstAfterSurvey = 0;
  while (firstAfterSurvey < truth.size() &&
         truth[firstAfterSurvey].periodTimes[0].count() < kSurveyDelayUs)
    ++firstAfterSurvey;
  EXPECT_EQ(firstPositioned, firstAfterSurvey);

  // A cycle's rows reach the table when the next cycle starts, so the survey saw the anchor ranges
  // of every cycle whose successor started before 15 s: all of them are there.
  std::size_t seenBySurvey = 0;
  while (seenBySurvey + 1 < truth.size() &&
         truth[seenBySurvey + 1].periodTimes[0].count() < kSurveyDelayUs)
    ++seenBySurvey;
  std::set<std::int64_t> anchorRangeCycles;
  for (const MeasurementRow& row : run().rows) {
    if (isAnchorToAnchor(row) && cycleIndex(row.cycleId) < seenBySurvey)
      anchorRangeCycles.insert(row.cycleId);
  }
  EXPECT_EQ(anchorRangeCycles.size(), seenBySurvey);
  EXPECT_GT(seenBySurvey, 150u);
}

// One tag's ranges, cycle by cycle and period by period, sit within the noise of the truth's
// distances; being off by a cycle (about 17 units at walking pace) would show at once.
TEST_F(DefaultSceneReplay, OneTagsRangesFollowTheTruthCycleByCycle) {
  const auto& tag = run().tags.front();
  const auto byKey = periodRows(run().rows);
  double sum = 0.0;
  double squares = 0.0;
  std::size_t count = 0;
  for (std::size_t c = 0; c < run().committedCycles(); ++c) {
    const CycleTruth& cycle = run().truth[c];
    for (std::size_t k = 0; k < run().anchors.size(); ++k) {
      const auto found = byKey.find({cycle.cycleId, tag.idText, static_cast<std::int64_t>(k)});
      ASSERT_NE(found, byKey.end()) << "cycle " << cycle.cycleId << " period " << k;
      const std::vector<std::int64_t> values = tagValues(*found->second);
      for (std::size_t v = 0; v < kTagValuePeriods.size(); ++v) {
        const sim::Vec2 at = cycle.tags.front().room[static_cast<std::size_t>(kTagValuePeriods[v])];
        const double error = static_cast<double>(values[v]) - exactUnits(run().anchors[k], tag, at);
        sum += error;
        squares += error * error;
        ++count;
      }
    }
  }
  ASSERT_EQ(count, run().committedCycles() * run().anchors.size() * 4);
  const double sigmaUnits = SceneConfig{}.noiseMm / kMmPerUnit;  // about 4.3
  EXPECT_LT(std::abs(sum / static_cast<double>(count)), 0.5);
  EXPECT_LT(std::sqrt(squares / static_cast<double>(count)), 1.2 * sigmaUnits);
}

// After the survey the tag's solved positions land on the truth's positions in the surveyed frame
// (or its mirror image: distances alone cannot tell the two apart).
TEST_F(DefaultSceneReplay, OneTagsPositionsFollowTheTruthInTheSurveyedFrame) {
  const auto& tag = run().tags.front();
  std::vector<double> errors[2];  // as surveyed, mirrored
  for (const MeasurementRow& row : run().rows) {
    if (row.did != tag.idText || !row.xu || !row.yu) continue;
    const sim::Vec2 truth = run()
                                .truth.at(cycleIndex(row.cycleId))
                                .tags.front()
                                .normalised[static_cast<std::size_t>(*row.periodId)];
    for (int mirror : {0, 1}) {
      const double dy = static_cast<double>(*row.yu) - (mirror ? -truth.y : truth.y);
      errors[mirror].push_back(std::hypot(static_cast<double>(*row.xu) - truth.x, dy));
    }
  }
  ASSERT_GT(errors[0].size(), 100u);
  for (auto& list : errors) std::sort(list.begin(), list.end());
  auto median = [](const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; };
  const std::vector<double>& best = median(errors[0]) <= median(errors[1]) ? errors[0] : errors[1];
  EXPECT_LT(median(best), 100.0) << "median error, mm";
  EXPECT_LT(best[best.size() * 9 / 10], 200.0) << "90th percentile error, mm";
}

}  // namespace
}  // namespace velk
