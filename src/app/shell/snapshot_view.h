#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/shell/pipeline_snapshot.h"
#include "app/shell/screen_view.h"
#include "core/ports/output_sink.h"
#include "core/runtime/event_loop.h"

namespace velk {

// The screens' side of the hand-over from the pipeline's thread. The pipeline hands over a whole
// snapshot and the sink events since the last one; the screen's thread takes the latest snapshot
// and every event when it gets to it, tells its sinks (the map's model) of the events in order,
// and then its observers. Between two deliveries every read gives the same snapshot, so a screen
// that reads several values sees one moment of the pipeline.
//
// The hand-over slot is the only state both threads touch, under one lock held just long enough
// to move a value in or out: the pipeline never waits for the screen, nor the screen for the
// pipeline.
class SnapshotView final : public ScreenView {
 public:
  // Deliveries run on `screenLoop`'s thread; its clock is the pipeline's too.
  explicit SnapshotView(EventLoop& screenLoop);
  ~SnapshotView() override;
  SnapshotView(const SnapshotView&) = delete;
  SnapshotView& operator=(const SnapshotView&) = delete;

  // Screen's thread, before the pipeline's thread starts: the values shown until the first
  // hand-over.
  void start(PipelineSnapshot first) { current_ = std::move(first); }
  // Any thread (the pipeline's): the latest values and the events since the last hand-over.
  void handOver(PipelineSnapshot snapshot, std::vector<OutputEvent> events);

  // Screen's thread: sinks told of the pipeline's events, in the order added.
  void addSink(OutputSink* sink);
  void removeSink(OutputSink* sink);

  // ---- ScreenView (screen's thread) ----
  std::vector<AdminRecord> devices() const override { return current_.devices; }
  std::optional<SurveyedLayout> layout() const override { return current_.layout; }
  std::vector<TagPosition> tagPositions() const override { return current_.tagPositions; }
  std::optional<SortedAnchorsResult> pairScores() const override { return current_.pairScores; }
  // The figures of the snapshot, with the time read now (the survey's countdown goes on between
  // snapshots).
  PipelineStatus status() const override;
  LinkFigures link() const override { return current_.link; }
  LiveOutputFigures liveOutput() const override { return current_.liveOutput; }
  // The whole snapshot shown now.
  const PipelineSnapshot& current() const { return current_; }

 private:
  void deliver();

  EventLoop& screenLoop_;
  // ---- the hand-over slot, under handOverMutex_ ----
  std::mutex handOverMutex_;
  std::optional<PipelineSnapshot> latest_;
  std::vector<OutputEvent> events_;
  bool deliveryPosted_ = false;
  // ---- the screen's thread only ----
  PipelineSnapshot current_;
  std::vector<OutputSink*> sinks_;
  // A delivery still queued when the view is gone does nothing.
  std::shared_ptr<SnapshotView*> self_;
};

}  // namespace velk
