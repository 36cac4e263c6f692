#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/assembly/cycle_assembly.h"
#include "core/intake/data_buffer_manager.h"
#include "core/intake/frame_pass.h"
#include "core/model/pipeline_status.h"
#include "core/model/positioning_mode.h"
#include "core/model/surveyed_layout.h"
#include "core/pipeline/pipeline_view.h"
#include "core/ports/output_sink.h"
#include "core/positioning/positioning_stage.h"
#include "core/positioning/tag_positioning.h"
#include "core/protocol/packets.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/runtime/observable.h"
#include "core/site/installation_heights.h"
#include "core/smoothing/cycle_fit.h"
#include "core/smoothing/track_smoother.h"
#include "core/solver/solver_channel.h"
#include "core/solver/solver_worker.h"
#include "core/solver/worker_messages.h"
#include "core/store/measurement_store.h"
#include "core/survey/anchor_survey.h"
#include "core/survey/survey_result.h"
#include "core/survey/whole_layout.h"
#include "core/zones/zone_monitor.h"

namespace velk {

// The zones a program watches (see Pipeline::watchZones).
struct ZoneWatching {
  // Watched from the start, in the survey's frame.
  std::vector<Zone> zones{};
  // Asked at each survey that locates the anchors: the zones from then on, in that survey's frame
  // (zones kept in a site frame, which the survey's frame meets only once the anchors are
  // located). Absent: `zones` until they are changed.
  ZoneMonitor::ZonesOfLayout zonesOfLayout{};
  // The wall clock (microseconds since 1970 UTC) at the loop's time 0: each crossing carries its
  // wall-clock time too. Absent: crossings carry the session's time only.
  std::optional<std::int64_t> wallOriginMicros{};
};

// How the pipeline runs its solver worker.
enum class SolverMode {
  Threaded,  // a worker thread; replies are posted to the loop as they come
  Inline,    // solves at once on the caller's thread, replies still posted in order (tests, CLI)
  None,      // no worker is started; a test hands one in through handleWorkerMessage
};

// The pipeline from received bytes to the table, the anchor layout and the tag tracks. It owns
// the stages (cycle assembly, anchor survey, tag positioning, track smoothing), the store and the
// solver worker, hands each stage what the others produced, and tells the output sinks. Every
// method runs on the main loop's thread. Readers get values, never the stages' state.
class Pipeline final : public FrameHandler,
                       public Observable,
                       public PipelineView,
                       private PositioningEvents {
 public:
  // With a session file in `location`, the file is opened (and checked) at once: throws
  // NotASessionError or DatabaseError. `positioning` chooses the survey, positioning and
  // smoothing stages for the whole run.
  // `heights`, the devices' heights as the installer gives them, are facts for the robust
  // mode's survey and positions (the specified mode's stages take none); the session's run
  // records them. `solverThreads` solve the requests (see SolverWorker); the replies are handled
  // in the order the requests were sent, so the run is the same for any number.
  Pipeline(EventLoop& loop, DiagnosticOutput& diagnostics,
           std::shared_ptr<DataBufferManager> buffer, SolverMode mode, StoreLocation location = {},
           PositioningMode positioning = PositioningMode::Specified,
           InstallationHeights heights = {}, std::size_t solverThreads = 1);
  ~Pipeline() override;
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // One frame pass over the receive buffer (or one part of a pass over a chunk that is appended
  // piece by piece; see FramePassPart).
  FramePassStats runFramePass(FramePassPart part = {});
  const std::shared_ptr<DataBufferManager>& buffer() const { return buffer_; }
  // The worker's messages: its port first, then its replies, each handed to the stage that sent
  // the request it names; a reply naming no request still owed is dropped.
  void handleWorkerMessage(WorkerMessage message);
  // Sinks are told, in registration order, of what is produced from now on. A sink must
  // outlive the pipeline or be removed first.
  void addSink(OutputSink* sink);
  void removeSink(OutputSink* sink);
  // Follows each tag's smoothed track through the zones from now on (see ZoneMonitor, with its
  // hysteresis). The watch hears the tracks in its place among the sinks: a sink added before it
  // hears a track before the crossing that track confirms, one added after hears the crossing
  // first. Each crossing is written to the session's zone events, then told to every sink, in
  // their order. Called once at most.
  void watchZones(ZoneWatching watching);
  // The zones watched from now on, in the survey's frame (after watchZones).
  void setZones(std::vector<Zone> zones);
  // The watch, once zones are watched (tools and tests).
  const ZoneMonitor* zoneMonitor() const { return zones_.get(); }
  ZoneMonitor* zoneMonitor() { return zones_.get(); }
  // Sends the smoothed track cycles held back since the last cycle's commit and commits the
  // table's updates: the end of a replay, or before the output and the table are compared.
  void flush();
  // The stream broke off (the port was lost): the open cycle's rows are dropped, never stored,
  // with one diagnostic line. Returns how many rows were dropped.
  std::size_t dropOpenCycle();

  // The operator's "survey again" (an anchor was moved, the layout looks wrong): forgets the
  // layout and the tags' tracks (their positions and smoothing state), keeps every row of the
  // table, and arms the survey, due 15 s from now. What the solver still owes the old layout is
  // dropped when it arrives. The new layout writes its parameter lines over the old ones.
  void surveyAgain();
  // The same, surveying the whole layout at once (the robust mode's survey) from now on, in
  // either mode: what the operator chooses when the specified survey failed the layout check.
  void surveyAgainWholeLayout();
  // The devices' heights from now on, as the installer changed them: the robust positioning
  // solves with the tags' at once, the whole-layout survey with the anchors' at its next run;
  // the session's run records them. The specified mode's stages take none.
  void setHeights(InstallationHeights heights);
  const InstallationHeights& heights() const { return heights_; }

  // ---- snapshots (PipelineView) ----
  std::vector<AdminRecord> devices() const override { return devices_; }
  std::optional<SurveyedLayout> layout() const override { return layout_; }
  std::vector<TagPosition> tagPositions() const override { return positioning_->positions(); }
  std::optional<SortedAnchorsResult> pairScores() const override { return survey_.pairScores(); }
  PipelineStatus status() const override;
  std::vector<TrackSnapshot> tracks() const { return smoother_->tracks(); }

  // The table, for reading and export.
  MeasurementStore& store() { return store_; }
  // Read-only views of the stages, for tools and tests.
  const CycleAssembly& assembly() const { return assembly_; }
  const AnchorSurvey& survey() const { return survey_; }
  const PositioningStage& positioning() const { return *positioning_; }
  PositioningMode positioningMode() const { return positioningMode_; }

  // The worker's solves so far (none without a worker).
  SolveTally solveTally() const;

  DiagnosticOutput& diagnostics() { return diagnostics_; }
  EventLoop& loop() { return loop_; }

 private:
  // FrameHandler
  void onFrameCut() override;
  void onRangingPacket(const RangingPacket& packet) override;
  void onAdminPacket(const AdminRecord& info) override;
  void onInertialPacket(const InertialPacket& data, InertialSensor sensor) override;
  void onPassDone() override;

  // PositioningEvents
  void onTooFewAnchors(const std::string& tagId) override;
  void onRawPositionAccepted(const std::string& tagId, std::int64_t cycleId) override;
  void onRawPositionStored(const StoredRawPosition& stored) override;
  void onRawPositionLost(const std::string& tagId) override;

  void startWorker(SolverMode mode, std::size_t threads);
  void armSurvey();
  void runSurvey(int arming);
  std::unique_ptr<PositioningStage> makePositioning();
  std::unique_ptr<TrackSmoother> makeSmoother();
  void afterSurveyStep(bool wasLocated);
  void checkLocatedLayout();
  void commitCycle(const CommittedCycle& cycle);
  void recordDevice(const AdminRecord& info);
  void publishTrackCycle(const std::string& tagId, std::int64_t cycleId, const SmoothedCycle& fit);
  void publishHeldTracks();
  void publishZoneCrossing(const ZoneCrossingEvent& event);
  std::int64_t nowMicros() const;
  void noteCycleOpening();

  EventLoop& loop_;
  DiagnosticOutput& diagnostics_;
  PositioningMode positioningMode_;
  InstallationHeights heights_;
  std::shared_ptr<DataBufferManager> buffer_;
  MeasurementStore store_;
  CycleWriter& cycles_ = store_;  // the pipeline's own writes: committed cycles, flushes
  SolverChannel solver_;          // the worker's port and the requests it still owes
  std::vector<AdminRecord> devices_;
  CycleAssembly assembly_;
  AnchorSurvey survey_;
  std::optional<SurveyedLayout> layout_;  // the survey's, once located
  std::optional<LayoutCheck> layoutCheck_;
  // The median of a pair's stored ranges, mm (the scoring's settled distance without any).
  double measuredPairDistance(
      const std::string& a, const std::string& b,
      const SortedAnchorsResult& scores);  // the located layout against the pairs' distances
  std::unique_ptr<PositioningStage> positioning_;
  std::unique_ptr<TrackSmoother> smoother_;
  // When the open cycle's first frame arrived, on the loop's clock (the cycle's time).
  std::optional<std::int64_t> openCycleTime_;
  std::unique_ptr<SolverWorker> worker_;
  std::vector<OutputSink*> sinks_;
  std::unique_ptr<ZoneMonitor> zones_;  // once zones are watched; among the sinks
  // Smoothed cycles written since the last cycle's commit, the latest values of each: a cycle is
  // smoothed again many times as positions arrive, and its values are stored with the next
  // commit; they go out then, once.
  std::vector<TrackCycleEvent> heldTracks_;

  // The survey is armed by the first frame and, after a survey that ended without a layout, by
  // the next frame; surveyAgain() arms it too. Each arming has a number, and only a timer of the
  // latest arming starts a survey, once.
  int surveyArmings_ = 0;
  bool surveyPending_ = false;  // armed and not yet started
  int surveysStarted_ = 0;
  std::string rearmedAfter_;  // the line that ended the failed survey this arming follows
  std::int64_t surveyDueMicros_ = 0;
  std::int64_t framesPassed_ = 0;
  std::int64_t rowsStored_ = 0;
};

}  // namespace velk
