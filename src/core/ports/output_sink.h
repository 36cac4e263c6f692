#pragma once

#include "core/model/output_events.h"

namespace velk {

// Receives what the pipeline produces, on the pipeline's thread, as it is produced. A sink must
// return at once: anything slow (the network, a file) goes through a queue of its own.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void onLayout(const LayoutEvent& /*event*/) {}
  virtual void onLayoutCleared(const LayoutClearedEvent& /*event*/) {}
  virtual void onRawPosition(const RawPositionEvent& /*event*/) {}
  virtual void onTrackCycle(const TrackCycleEvent& /*event*/) {}
  virtual void onDeviceRecord(const DeviceRecordEvent& /*event*/) {}
  virtual void onZoneCrossing(const ZoneCrossingEvent& /*event*/) {}
};

}  // namespace velk
