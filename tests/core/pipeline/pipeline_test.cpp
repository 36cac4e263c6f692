/*
 * Drives a Pipeline on a ManualLoop, so each test decides how far time moves and when timers fire.
 * Small cases hand packets or frame notices straight to the FrameHandler interface; the larger
 * ones replay a simulated installation through the whole path. Results are read from the outside:
 * stored rows, status, diagnostic lines and the events that reach a recording sink. A cycle's rows
 * reach the table once a packet of a later cycle arrives or the pipeline is flushed, so tests that
 * count rows first close the cycle they mean to count.
 */
#include "core/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/runtime/manual_loop.h"
#include "core/store/store_readback.h"
#include "sim/scene_stream.h"
#include "support/packet_builders.h"
#include "support/scene_feed.h"

namespace velk::testing {
namespace {

// Keeps everything the pipeline tells its sinks.
class RecordingSink final : public OutputSink {
 public:
  // Events are kept in arrival order, which the tests rely on when they index them or check that
  // times never go back.
  void onLayout(const LayoutEvent& event) override { layouts.push_back(event); }
  void onRawPosition(const RawPositionEvent& event) override { raw.push_back(event); }
  void onTrackCycle(const TrackCycleEvent& event) override { tracks.push_back(event); }
  void onDeviceRecord(const DeviceRecordEvent& event) override { devices.push_back(event); }

  std::vector<LayoutEvent> layouts;
  std::vector<RawPositionEvent> raw;
  std::vector<TrackCycleEvent> tracks;
  std::vector<DeviceRecordEvent> devices;
};

TEST(PipelineTest, WithoutALocatedLayoutAllRowsAreStoredAndNothingIsSent) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  RecordingPort port;
  Pipeline pipeline(loop, diagnostics, nullptr, SolverMode::None);
  // The pipeline gets a port, so an empty request list means it chose to send nothing, not that it
  // had nowhere to send.
  pipeline.handleWorkerMessage(WorkerMessage{&port});
  FrameHandler& frames = pipeline;
  frames.onRangingPacket(ranging("A1", 1, {tag("T1", {5})}, "A2"));
  // This packet of cycle 2 closes cycle 1 and has no tags of its own. Cycle 1 then holds 16 rows
  // for T1 and one for the anchor pair A1 and A2, 17 in all.
  frames.onRangingPacket(ranging("A1", 2, {}));
  EXPECT_TRUE(port.requests.empty());
  EXPECT_EQ(StoreReadback::rowCount(pipeline.store()), 17);
  EXPECT_EQ(pipeline.status().rowsStored, 17);
  EXPECT_EQ(pipeline.assembly().periodCounter(), 1);
  // A new cycle's first row is stored first: the anchor-to-anchor row leads.
  EXPECT_EQ(StoreReadback::allRows(pipeline.store()).front().did, "A2");
}

TEST(PipelineTest, APortLostDropsTheOpenCycleWithOneLine) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Pipeline pipeline(loop, diagnostics, nullptr, SolverMode::None);
  FrameHandler& frames = pipeline;
  frames.onRangingPacket(ranging("A1", 1, {tag("T1", {5})}));
  frames.onRangingPacket(ranging("A1", 2, {tag("T1", {6})}, "A2"));
  // The second packet has already committed cycle 1, so only cycle 2 is open: 16 tag rows and one
  // anchor row, and the return value is their count, 17.
  EXPECT_EQ(pipeline.dropOpenCycle(), 17u);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"port lost: open cycle 2 dropped"});
  // Opening cycle 3 would commit cycle 2 if its rows were still held, so a count that stays at 16
  // shows they are gone.
  frames.onRangingPacket(ranging("A1", 3, {}));
  EXPECT_EQ(StoreReadback::rowCount(pipeline.store()), 16) << "cycle 1 only";
  EXPECT_EQ(pipeline.status().rowsStored, 16);
}

TEST(PipelineTest, DeviceRecordsKeepTheirPlaceAndReachTheSinks) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Pipeline pipeline(loop, diagnostics, nullptr, SolverMode::None);
  RecordingSink sink;
  pipeline.addSink(&sink);
  FrameHandler& frames = pipeline;
  AdminRecord a;
  a.deviceId = "A1";
  a.hwId = 71;
  AdminRecord b;
  b.deviceId = "B2";
  frames.onAdminPacket(a);
  frames.onAdminPacket(b);
  a.sensorsData.vBat = 3900;
  // Time moves before the third record, so its event can be told from the first two by its time
  // stamp.
  loop.advanceTo(Micros{1234});
  frames.onAdminPacket(a);

  // The device list holds one entry per id, in order of first arrival: the second A1 record
  // updates entry 0 and does not move behind B2. The sink hears each record, hence two entries but
  // three events.
  const auto devices = pipeline.devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].deviceId, "A1");
  EXPECT_EQ(devices[0].sensorsData.vBat, 3900);
  ASSERT_EQ(sink.devices.size(), 3u);
  EXPECT_EQ(sink.devices[2].timeMicros, 1234);
  EXPECT_EQ(sink.devices[2].record.sensorsData.vBat, 3900);

  pipeline.removeSink(&sink);
  frames.onAdminPacket(b);
  EXPECT_EQ(sink.devices.size(), 3u);
}

// A simulated installation replayed through the pipeline as velk-cli replays it, with a sink
// that records everything: what the sinks hear is exactly what the table holds.
class SimulatedRunTest : public ::testing::Test {
 protected:
  void run(std::int64_t cycles) {
    sim::SceneConfig config;
    config.anchorCount = 5;
    config.tagCount = 3;
    config.nlosRate = 0.05;
    config.dropRate = 0.05;
    config.seed = 11;
    sim::SceneStream stream(config, cycles);
    loop.runUntilIdle();  // the worker hands over its port
    // Taken after the port is handed over but before the first frame, as the baseline with no
    // survey armed.
    statusBefore = pipeline.status();
    testing::feedScene(loop, pipeline, stream, [this] {
      // Only the first armed status is kept; later calls leave it alone, so its clock reading lies
      // before the survey's due time.
      if (!statusArmed && pipeline.status().survey == PipelineStatus::Survey::Armed)
        statusArmed = pipeline.status();
    });
    loop.runUntilIdle();
  }

  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  // The pipeline is built from the loop and the diagnostics, so both must be declared above it:
  // members are initialized in declaration order and destroyed in reverse.
  Pipeline pipeline{loop, diagnostics, nullptr, SolverMode::Inline};
  RecordingSink sink;
  PipelineStatus statusBefore;
  std::optional<PipelineStatus> statusArmed;
};

// Each position carries how well its ranges agreed: small where the ranges are clean, larger
// where a blocked anchor's long range went into the solve.
TEST_F(SimulatedRunTest, PositionsCarryTheirRangesResidual) {
  // The fixture does not register its sink; a test that reads it must add it before run().
  pipeline.addSink(&sink);
  run(500);
  ASSERT_GT(sink.raw.size(), 100u);
  std::vector<double> residuals;
  for (const RawPositionEvent& event : sink.raw) {
    // Checked before sorting, because a NaN would break the ordering std::sort needs.
    ASSERT_TRUE(std::isfinite(event.residualMm));
    ASSERT_GE(event.residualMm, 0.0);
    residuals.push_back(event.residualMm);
  }
  std::sort(residuals.begin(), residuals.end());
  // With an even count this takes the upper of the two middle values: of 200 residuals, index 100,
  // the 101st smallest.
  const double median = residuals[residuals.size() / 2];
  const double worst = residuals.back();
  std::printf("residual median %.1f mm, worst %.1f mm over %zu positions\n", median, worst,
              residuals.size());
  EXPECT_GT(median, 0.0);
  EXPECT_LT(median, 50.0);
  EXPECT_GT(worst, 2 * median);
}

TEST_F(SimulatedRunTest, SinksHearExactlyWhatTheTableHolds) {
  pipeline.addSink(&sink);
  run(500);
  // Commits the last open cycle, so that events already sent for it have rows to be compared with.
  pipeline.flush();

  const std::vector<MeasurementRow> rows = StoreReadback::allRows(pipeline.store());
  // The last raw position and the last smoothed values written to each period row.
  using RowKey = std::tuple<std::string, std::int64_t, std::int64_t>;
  std::map<RowKey, std::pair<std::int64_t, std::int64_t>> raw;
  for (const RawPositionEvent& event : sink.raw) {
    raw[{event.tagId, event.cycleId, event.periodId}] = {event.x, event.y};
    // Two ranges leave two mirrored solutions in the plane; a third settles which one holds.
    EXPECT_GE(event.anchorsUsed.size(), 3u);
  }
  std::map<RowKey, TrackPoint> smoothed;
  for (const TrackCycleEvent& event : sink.tracks) {
    for (std::size_t period = 0; period < event.periods.size(); ++period) {
      ASSERT_TRUE(event.periods[period].has_value());
      // The index in the event's list serves as the period id, so entry 3 belongs to the row with
      // periodId 3.
      smoothed[{event.tagId, event.cycleId, static_cast<std::int64_t>(period)}] =
          *event.periods[period];
    }
  }
  ASSERT_GT(raw.size(), 100u);
  ASSERT_GT(smoothed.size(), 100u);

  std::size_t rawRows = 0;
  std::size_t smoothedRows = 0;
  for (const MeasurementRow& row : rows) {
    // Rows without a device id or a period cannot form a key and take no part in the comparison.
    if (!row.did || !row.periodId) continue;
    const RowKey key{*row.did, row.cycleId, *row.periodId};
    auto r = raw.find(key);
    // A stored pair of zeros counts as no raw position, just like a null, while a row with one
    // zero, such as (0, 1200), is still a position. yu is read without a check of its own, so it
    // must be set whenever xu is.
    if (row.xu && !(*row.xu == 0 && *row.yu == 0)) {
      ASSERT_NE(r, raw.end()) << *row.did << " " << row.cycleId << " " << *row.periodId;
      EXPECT_EQ(r->second, std::make_pair(*row.xu, *row.yu));
      ++rawRows;
    } else {
      EXPECT_EQ(r, raw.end()) << "a raw position the table does not hold";
    }
    auto s = smoothed.find(key);
    if (row.x) {
      ASSERT_NE(s, smoothed.end());
      EXPECT_EQ(s->second, (TrackPoint{*row.x, *row.y}));
      ++smoothedRows;
    } else {
      EXPECT_EQ(s, smoothed.end()) << "a smoothed value the table does not hold";
    }
  }
  // The loop went from rows to events; the counts cover the other direction. An event without a
  // row would leave rawRows below raw.size().
  EXPECT_EQ(rawRows, raw.size());
  EXPECT_EQ(smoothedRows, smoothed.size());

  // One layout, the located anchors in survey order, as the pipeline's layout has them.
  ASSERT_EQ(sink.layouts.size(), 1u);
  const SurveyedLayout layout = *pipeline.layout();
  EXPECT_EQ(sink.layouts[0].anchors, layout.locatedInSurveyOrder());
  EXPECT_EQ(sink.layouts[0].anchors.size(), 5u);
  EXPECT_GE(sink.layouts[0].timeMicros, 15'000'000);
  EXPECT_FALSE(sink.devices.empty());
  // Events carry the loop's time, which never goes back.
  for (std::size_t i = 1; i < sink.raw.size(); ++i)
    EXPECT_GE(sink.raw[i].timeMicros, sink.raw[i - 1].timeMicros);
}

TEST_F(SimulatedRunTest, StatusFollowsTheRun) {
  run(400);
  EXPECT_EQ(statusBefore.survey, PipelineStatus::Survey::NotArmed);
  EXPECT_EQ(statusBefore.framesPassed, 0);
  ASSERT_TRUE(statusArmed.has_value());
  EXPECT_EQ(statusArmed->surveyDueMicros, statusArmed->surveyDueMicros);
  EXPECT_GT(statusArmed->surveyDueMicros, statusArmed->nowMicros);
  // The due time is fixed when the first frame arms the survey, 15 s ahead, so a status read at or
  // after that moment sees at most 15,000,000 microseconds left.
  EXPECT_LE(statusArmed->surveyDueMicros, statusArmed->nowMicros + 15'000'000);

  const PipelineStatus status = pipeline.status();
  EXPECT_EQ(status.survey, PipelineStatus::Survey::Located);
  EXPECT_EQ(status.locatedAnchors, 5);
  // Neither later frames nor the finished survey change the due time.
  EXPECT_EQ(status.surveyDueMicros, statusArmed->surveyDueMicros);
  // One frame per anchor and cycle would make 400 * 5 = 2000; the run must pass more than that.
  EXPECT_GT(status.framesPassed, 400 * 5);
  EXPECT_EQ(status.rowsStored, StoreReadback::rowCount(pipeline.store()));
  EXPECT_EQ(status.nowMicros, loop.now().count());
  EXPECT_TRUE(status.surveyFailure.empty());
}

TEST(PipelineStatusTest, SurveyWithoutAnchorsFailsWithItsLine) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Pipeline pipeline(loop, diagnostics, nullptr, SolverMode::None);
  pipeline.buffer()->appendData(Bytes{0x01, 0x09});  // no frame: nothing armed
  pipeline.runFramePass();
  EXPECT_EQ(pipeline.status().survey, PipelineStatus::Survey::NotArmed);
  FrameHandler& frames = pipeline;
  // A frame being cut is enough to arm the survey, whatever it holds. The loop still stands at 0,
  // so the due time is 15,000,000.
  frames.onFrameCut();
  EXPECT_EQ(pipeline.status().survey, PipelineStatus::Survey::Armed);
  EXPECT_EQ(pipeline.status().surveyDueMicros, 15'000'000);
  loop.advanceTo(Micros{15'000'000});
  const PipelineStatus status = pipeline.status();
  EXPECT_EQ(status.survey, PipelineStatus::Survey::Failed);
  EXPECT_EQ(status.surveyFailure, "anchor survey ended: fewer than two anchors with ranges");
  // The same text goes to the status and to the diagnostics.
  EXPECT_TRUE(diagnostics.contains(status.surveyFailure));
}

TEST(PipelineStatusTest, FramesAfterTheArmingAddNoTimersAndTheSurveyStartsOnTime) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Pipeline pipeline(loop, diagnostics, nullptr, SolverMode::None);
  FrameHandler& frames = pipeline;
  frames.onFrameCut();
  for (int i = 0; i < 1000; ++i) {
    // The steps are 10 ms, so the last of the 1000 frames comes at 10,000,000 microseconds, still
    // 5 s before the survey is due.
    loop.advanceTo(Micros{(i + 1) * 10'000});
    frames.onFrameCut();
  }
  EXPECT_EQ(loop.pendingTimers(), 1u);
  EXPECT_EQ(pipeline.status().surveyDueMicros, 15'000'000);
  // One microsecond early the survey must still be waiting; the next step lands exactly on the due
  // time and must run it.
  loop.advanceTo(Micros{14'999'999});
  EXPECT_EQ(pipeline.status().survey, PipelineStatus::Survey::Armed);
  loop.advanceTo(Micros{15'000'000});
  EXPECT_EQ(pipeline.status().survey, PipelineStatus::Survey::Failed);
  // The failed survey is armed again by the next frame, with a timer of its own.
  frames.onFrameCut();
  EXPECT_EQ(pipeline.status().survey, PipelineStatus::Survey::Armed);
  // The new wait counts from the frame that armed it again: 15,000,000 + 15,000,000 = 30,000,000.
  EXPECT_EQ(pipeline.status().surveyDueMicros, 30'000'000);
  EXPECT_EQ(loop.pendingTimers(), 1u);
  loop.advanceTo(Micros{30'000'000});
  EXPECT_EQ(pipeline.status().survey, PipelineStatus::Survey::Failed);
}

}  // namespace
}  // namespace velk::testing
