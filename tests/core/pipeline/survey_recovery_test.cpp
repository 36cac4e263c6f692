// A survey that finds no layout is armed again by the next frame; the operator's "survey again"
// forgets the layout and the tracks, keeps the rows and surveys afresh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/pipeline/pipeline.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/manual_loop.h"
#include "core/store/store_readback.h"
#include "sim/scene_stream.h"

namespace velk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::int64_t kSecond = 1'000'000;

class RecordingSink final : public OutputSink {
 public:
  void onLayout(const LayoutEvent& event) override { layouts.push_back(event); }
  void onLayoutCleared(const LayoutClearedEvent& event) override { clears.push_back(event); }
  void onRawPosition(const RawPositionEvent& event) override { raw.push_back(event); }
  void onTrackCycle(const TrackCycleEvent& event) override { tracks.push_back(event); }
  void onDeviceRecord(const DeviceRecordEvent&) override {}

  std::vector<LayoutEvent> layouts;
  std::vector<LayoutClearedEvent> clears;
  std::vector<RawPositionEvent> raw;
  std::vector<TrackCycleEvent> tracks;
};

// Lines that say something about the survey's course, in order.
std::vector<std::string> surveyCourse(const std::vector<std::string>& lines) {
  std::vector<std::string> course;
  for (const std::string& line : lines) {
    if (line.rfind("anchor survey", 0) == 0 || line == "all anchors finished")
      course.push_back(line);
  }
  return course;
}

// A simulated installation fed to a pipeline chunk by chunk, as velk-cli replays it, with the
// truth kept by cycle id for comparing positions.
class RecoveryRun : public ::testing::Test {
 protected:
  using BetweenChunks = std::function<void(const sim::TimedChunk&)>;

  static sim::SceneConfig scene(int anchorsSilentCycles) {
    sim::SceneConfig config;
    config.anchorCount = 5;
    config.tagCount = 2;
    config.seed = 21;
    config.anchorsSilentCycles = anchorsSilentCycles;
    return config;
  }

  // Feeds every chunk; `beforePass` runs before a chunk's frames are passed over, `afterPass`
  // after the pass and before the posted tasks (the solver's replies) run.
  void run(const sim::SceneConfig& config, std::int64_t cycles,
           const BetweenChunks& beforePass = {}, const BetweenChunks& afterPass = {}) {
    pipeline.addSink(&sink);
    sim::SceneStream stream(config, cycles);
    loop.runUntilIdle();  // the worker hands over its port
    while (auto chunk = stream.next()) {
      loop.advanceTo(chunk->time);
      if (beforePass) beforePass(*chunk);
      pipeline.buffer()->appendData(chunk->bytes);
      pipeline.runFramePass();
      if (afterPass) afterPass(*chunk);
      loop.runUntilIdle();
      for (sim::CycleTruth& cycle : stream.takeTruth()) truth[cycle.cycleId] = std::move(cycle);
    }
    loop.runUntilIdle();
  }

  // The largest distance of a raw position from where its tag truly was, in the survey's frame
  // (its mirror image in y fits the ranges as well, so the closer of the two counts).
  double worstRawError(const std::vector<RawPositionEvent>& events) const {
    double worstAsIs = 0.0;
    double worstMirrored = 0.0;
    for (const RawPositionEvent& event : events) {
      const sim::CycleTruth& cycle = truth.at(static_cast<int>(event.cycleId));
      for (const sim::TagCycleTruth& tag : cycle.tags) {
        if (tag.tagId != event.tagId) continue;
        const sim::Vec2 at = tag.normalised[static_cast<std::size_t>(event.periodId)];
        const double dx = static_cast<double>(event.x) - at.x;
        worstAsIs = std::max(worstAsIs, std::hypot(dx, static_cast<double>(event.y) - at.y));
        worstMirrored =
            std::max(worstMirrored, std::hypot(dx, static_cast<double>(event.y) + at.y));
      }
    }
    return std::min(worstAsIs, worstMirrored);
  }

  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Pipeline pipeline{loop, diagnostics, nullptr, SolverMode::Inline};
  RecordingSink sink;
  std::map<int, sim::CycleTruth> truth;
};

TEST_F(RecoveryRun, AnchorsThatStartTwentySecondsLateAreSurveyedByTheNextArming) {
  // 80 ms cycles: the anchors start at 20 s; the capture lasts 56 s.
  std::optional<PipelineStatus> rearmed;
  std::int64_t failedBy = -1;
  run(
      scene(250), 700,
      [&](const sim::TimedChunk& chunk) {
        if (failedBy < 0 && pipeline.status().survey == PipelineStatus::Survey::Failed)
          failedBy = chunk.time.count();
      },
      [&](const sim::TimedChunk&) {
        if (!rearmed && pipeline.status().survey == PipelineStatus::Survey::Armed &&
            pipeline.status().surveysStarted == 1)
          rearmed = pipeline.status();
      });

  EXPECT_THAT(surveyCourse(diagnostics.lines()),
              ElementsAre("anchor survey ended: fewer than two anchors with ranges",
                          "anchor survey armed again: fewer than two anchors with ranges",
                          "all anchors finished"));
  // Armed again by a frame right after the failure (the tags' frames come every cycle), due
  // 15 s after that frame, with the reason kept.
  ASSERT_TRUE(rearmed.has_value());
  ASSERT_GE(failedBy, 15 * kSecond);
  EXPECT_LE(rearmed->nowMicros - failedBy, 80'000);
  EXPECT_EQ(rearmed->surveyDueMicros, rearmed->nowMicros + 15 * kSecond);
  EXPECT_EQ(rearmed->surveyFailure, "anchor survey ended: fewer than two anchors with ranges");

  const PipelineStatus status = pipeline.status();
  EXPECT_EQ(status.survey, PipelineStatus::Survey::Located);
  EXPECT_EQ(status.surveysStarted, 2);
  EXPECT_EQ(status.locatedAnchors, 5);
  EXPECT_TRUE(status.surveyFailure.empty());

  ASSERT_EQ(sink.layouts.size(), 1u);
  EXPECT_EQ(sink.layouts[0].timeMicros, rearmed->surveyDueMicros);
  // Both tags get positions from then on, close to where they truly were.
  ASSERT_GT(sink.raw.size(), 400u);
  EXPECT_GE(sink.raw.front().timeMicros, rearmed->surveyDueMicros);
  EXPECT_LT(worstRawError(sink.raw), 600.0);
  EXPECT_EQ(pipeline.tagPositions().size(), 2u);
  EXPECT_THAT(sink.tracks, Not(IsEmpty()));
}

TEST_F(RecoveryRun, AnchorsThatNeverStartAreSurveyedEveryFifteenSecondsWithOneLineEach) {
  run(scene(1'000'000), 600);  // 48 s of tags alone
  const PipelineStatus status = pipeline.status();
  // Surveys at about 15, 30 and 45 s; the frames after the last armed a fourth.
  EXPECT_EQ(status.surveysStarted, 3);
  EXPECT_EQ(status.survey, PipelineStatus::Survey::Armed);
  EXPECT_EQ(status.surveyFailure, "anchor survey ended: fewer than two anchors with ranges");
  const std::vector<std::string> course = surveyCourse(diagnostics.lines());
  ASSERT_EQ(course.size(), 6u);
  for (std::size_t i = 0; i < course.size(); i += 2) {
    EXPECT_EQ(course[i], "anchor survey ended: fewer than two anchors with ranges");
    EXPECT_EQ(course[i + 1], "anchor survey armed again: fewer than two anchors with ranges");
  }
  EXPECT_FALSE(pipeline.layout().has_value());
  EXPECT_THAT(sink.raw, IsEmpty());
  EXPECT_EQ(StoreReadback::rowCount(pipeline.store()), status.rowsStored);
}

TEST_F(RecoveryRun, SurveyAgainAfterALocatedSurveyKeepsTheRowsAndLocatesAgain) {
  // Asked for at 24 s, long after the first survey located the layout at 15 s.
  constexpr std::int64_t kAskedAt = 24 * kSecond;
  bool asked = false;
  std::int64_t rowsBefore = 0;
  std::size_t rawBefore = 0;
  std::vector<MeasurementRow> tableBefore;
  std::optional<SurveyedLayout> layoutBefore;
  run(scene(0), 650, [&](const sim::TimedChunk& chunk) {
    if (asked || chunk.time.count() < kAskedAt) return;
    asked = true;
    ASSERT_EQ(pipeline.status().survey, PipelineStatus::Survey::Located);
    ASSERT_FALSE(pipeline.tagPositions().empty());
    ASSERT_FALSE(pipeline.tracks().empty());
    layoutBefore = pipeline.layout();
    tableBefore = StoreReadback::allRows(pipeline.store());
    rowsBefore = StoreReadback::rowCount(pipeline.store());
    rawBefore = sink.raw.size();

    pipeline.surveyAgain();

    // The sinks hear at once that the layout they hold is gone.
    ASSERT_EQ(sink.clears.size(), 1u);
    EXPECT_EQ(sink.clears[0].timeMicros, chunk.time.count());
    EXPECT_EQ(sink.layouts.size(), 1u);
    EXPECT_FALSE(pipeline.layout().has_value());
    EXPECT_THAT(pipeline.tagPositions(), IsEmpty());
    EXPECT_THAT(pipeline.tracks(), IsEmpty());
    EXPECT_EQ(StoreReadback::rowCount(pipeline.store()), rowsBefore);
    const PipelineStatus status = pipeline.status();
    EXPECT_EQ(status.survey, PipelineStatus::Survey::Armed);
    EXPECT_EQ(status.surveyDueMicros, chunk.time.count() + 15 * kSecond);
    EXPECT_TRUE(status.surveyFailure.empty());
  });
  ASSERT_TRUE(asked);

  EXPECT_THAT(
      surveyCourse(diagnostics.lines()),
      ElementsAre("all anchors finished", "anchor survey armed again: asked for by the operator",
                  "all anchors finished"));
  const PipelineStatus status = pipeline.status();
  EXPECT_EQ(status.survey, PipelineStatus::Survey::Located);
  EXPECT_EQ(status.surveysStarted, 2);

  // Every row stayed, with what it held then, except the parameter lines the new layout wrote.
  const std::vector<MeasurementRow> table = StoreReadback::allRows(pipeline.store());
  ASSERT_GT(table.size(), tableBefore.size());
  for (std::size_t i = 0; i < tableBefore.size(); ++i) {
    MeasurementRow before = tableBefore[i];
    MeasurementRow after = table[i];
    before.params.reset();
    after.params.reset();
    ASSERT_EQ(before.toString(), after.toString()) << "row " << i;
  }

  // A new layout of the same anchors: the same ranges give the same frame within the noise, or
  // its mirror image in y, which the ranges cannot tell apart.
  ASSERT_EQ(sink.layouts.size(), 2u);
  EXPECT_GE(sink.layouts[1].timeMicros, kAskedAt + 15 * kSecond);
  const SurveyedLayout layout = *pipeline.layout();
  ASSERT_EQ(layout.anchors.size(), layoutBefore->anchors.size());
  double worstAsIs = 0.0;
  double worstMirrored = 0.0;
  for (std::size_t i = 0; i < layout.anchors.size(); ++i) {
    const SurveyedAnchor& now = layout.anchors[i];
    const SurveyedAnchor& then = layoutBefore->anchors[i];
    EXPECT_EQ(now.id, then.id);
    worstAsIs = std::max(worstAsIs, std::hypot(now.x - then.x, now.y - then.y));
    worstMirrored = std::max(worstMirrored, std::hypot(now.x - then.x, now.y + then.y));
  }
  EXPECT_LT(std::min(worstAsIs, worstMirrored), 300.0);
  // No position while the survey was pending; positions again after it.
  const std::vector<RawPositionEvent> after(
      sink.raw.begin() + static_cast<std::ptrdiff_t>(rawBefore), sink.raw.end());
  ASSERT_GT(after.size(), 200u);
  EXPECT_GE(after.front().timeMicros, sink.layouts[1].timeMicros);
  EXPECT_LT(worstRawError(after), 600.0);
  EXPECT_EQ(pipeline.tagPositions().size(), 2u);
}

TEST_F(RecoveryRun, RepliesOwedToTheOldLayoutAreDroppedWhenTheSurveyIsAskedAgain) {
  // Solver replies are posted tasks: right after a pass that committed a cycle, the positions
  // of that cycle are still owed. Asking for the survey then must not let them in.
  bool asked = false;
  std::size_t rawWhenAsked = 0;
  std::size_t pendingWhenAsked = 0;
  run(scene(0), 420, {}, [&](const sim::TimedChunk& chunk) {
    if (asked || chunk.time.count() < 20 * kSecond || loop.pendingTasks() == 0) return;
    asked = true;
    pendingWhenAsked = loop.pendingTasks();
    rawWhenAsked = sink.raw.size();
    pipeline.surveyAgain();
  });
  ASSERT_TRUE(asked);
  EXPECT_GT(pendingWhenAsked, 0u);
  ASSERT_EQ(sink.layouts.size(), 1u);  // the capture ends before the new survey is due
  EXPECT_EQ(sink.raw.size(), rawWhenAsked);
  EXPECT_THAT(pipeline.tagPositions(), IsEmpty());
  EXPECT_EQ(pipeline.status().survey, PipelineStatus::Survey::Armed);
  for (const std::string& line : diagnostics.lines())
    EXPECT_EQ(line.find("reply ignored"), std::string::npos) << line;
}

}  // namespace
}  // namespace velk::testing
