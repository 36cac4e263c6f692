#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "app/shell/pipeline_snapshot.h"
#include "core/ports/output_sink.h"

namespace velk {

// A sink of the pipeline, on the pipeline's thread, that keeps what it hears in order until it is
// taken (to be handed to the screens' sinks with the next snapshot).
class OutputEventRelay final : public OutputSink {
 public:
  // `heard` runs after each event is kept (the host schedules a hand-over).
  explicit OutputEventRelay(std::function<void()> heard) : heard_(std::move(heard)) {}

  void onLayout(const LayoutEvent& event) override { keep(event); }
  void onLayoutCleared(const LayoutClearedEvent& event) override { keep(event); }
  void onRawPosition(const RawPositionEvent& event) override { keep(event); }
  void onTrackCycle(const TrackCycleEvent& event) override { keep(event); }
  void onDeviceRecord(const DeviceRecordEvent& event) override { keep(event); }
  void onZoneCrossing(const ZoneCrossingEvent& event) override { keep(event); }

  // What was heard since the last take, oldest first.
  std::vector<OutputEvent> take() { return std::exchange(events_, {}); }

 private:
  void keep(OutputEvent event) {
    events_.push_back(std::move(event));
    if (heard_) heard_();
  }

  std::function<void()> heard_;
  std::vector<OutputEvent> events_;
};

}  // namespace velk
