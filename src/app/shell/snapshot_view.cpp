/*
 * Receives snapshots and events from the pipeline's thread and delivers them on the screen's.
 * handOver() fills a locked slot and posts at most one pending delivery; deliver() empties the
 * slot, tells the sinks, replaces current_ and then notifies the observers.
 */
#include "app/shell/snapshot_view.h"

#include <algorithm>
#include <utility>

namespace velk {

void tellSink(OutputSink& sink, const OutputEvent& event) {
  std::visit(
      [&sink](const auto& e) {
        using Event = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Event, LayoutEvent>) sink.onLayout(e);
        if constexpr (std::is_same_v<Event, LayoutClearedEvent>) sink.onLayoutCleared(e);
        if constexpr (std::is_same_v<Event, RawPositionEvent>) sink.onRawPosition(e);
        if constexpr (std::is_same_v<Event, TrackCycleEvent>) sink.onTrackCycle(e);
        if constexpr (std::is_same_v<Event, DeviceRecordEvent>) sink.onDeviceRecord(e);
        if constexpr (std::is_same_v<Event, ZoneCrossingEvent>) sink.onZoneCrossing(e);
      },
      event);
}

SnapshotView::SnapshotView(EventLoop& screenLoop)
    : screenLoop_(screenLoop), self_(std::make_shared<SnapshotView*>(this)) {}

SnapshotView::~SnapshotView() {
  dispose();
}

void SnapshotView::handOver(PipelineSnapshot snapshot, std::vector<OutputEvent> events) {
  {
    std::lock_guard lock(handOverMutex_);
    latest_ = std::move(snapshot);
    // Snapshots replace each other but events add up: two hand-overs with 3 and 2 events before a
    // delivery give the second snapshot and all 5 events.
    if (events_.empty()) {
      events_ = std::move(events);
    } else {
      events_.insert(events_.end(), std::make_move_iterator(events.begin()),
                     std::make_move_iterator(events.end()));
    }
    // One delivery at a time: a screen that is busy takes the latest values when it gets to them.
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
  }
  // The task holds only a weak pointer, so it does not keep self_ alive and finds nothing to call
  // once the view is gone.
  std::weak_ptr<SnapshotView*> self = self_;
  screenLoop_.post([self] {
    if (auto view = self.lock()) (*view)->deliver();
  });
}

void SnapshotView::deliver() {
  std::optional<PipelineSnapshot> latest;
  std::vector<OutputEvent> events;
  {
    std::lock_guard lock(handOverMutex_);
    latest = std::move(latest_);
    // A moved-from optional still holds a value, so it is reset to mark the slot as empty.
    latest_.reset();
    events = std::move(events_);
    events_.clear();
    deliveryPosted_ = false;
  }
  for (const OutputEvent& event : events) {
    // Iterates over a copy, so a sink may add or remove sinks while it is being told.
    for (OutputSink* sink : std::vector<OutputSink*>(sinks_)) tellSink(*sink, event);
  }
  // Replaced after the events, so a sink that reads the view while being told still sees the
  // previous snapshot.
  if (latest) current_ = std::move(*latest);
  notifyListeners();
}

void SnapshotView::addSink(OutputSink* sink) {
  if (sink != nullptr && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
    sinks_.push_back(sink);
}

void SnapshotView::removeSink(OutputSink* sink) {
  std::erase(sinks_, sink);
}

PipelineStatus SnapshotView::status() const {
  PipelineStatus status = current_.status;
  status.nowMicros = screenLoop_.now().count();
  return status;
}

}  // namespace velk
