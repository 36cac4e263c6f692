#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/model/output_events.h"
#include "core/ports/output_sink.h"
#include "core/ports/zone_event_writer.h"
#include "core/zones/zone_monitor.h"

namespace velk {

// The zones watched in the live session, on the pipeline's thread: a sink of the pipeline that
// follows each tag's smoothed track through the zones (ZoneMonitor, with its hysteresis), writes
// every crossing to the session's zone events and hands it on, dated by the wall clock too, to
// whoever publishes or shows it.
class ZoneWatch final : public OutputSink {
 public:
  using Crossed = std::function<void(const ZoneCrossingEvent&)>;

  // `wallOriginMicros`: the wall clock (microseconds since 1970 UTC) at session time 0.
  ZoneWatch(ZoneEventWriter* events, std::int64_t wallOriginMicros, Crossed crossed);

  // The zones watched from now on, in the survey's frame.
  void setZones(std::vector<Zone> zones) { monitor_.setZones(std::move(zones)); }
  const ZoneTracker& tracker() const { return monitor_.tracker(); }

  void onTrackCycle(const TrackCycleEvent& event) override { monitor_.onTrackCycle(event); }
  void onLayoutCleared(const LayoutClearedEvent& event) override {
    monitor_.onLayoutCleared(event);
  }

 private:
  std::int64_t wallOriginMicros_;
  Crossed crossed_;
  ZoneMonitor monitor_;
};

// A crossing as the output sinks hear of it.
ZoneCrossingEvent zoneCrossingEvent(const ZoneEvent& crossing,
                                    std::optional<std::int64_t> wallMicros);

}  // namespace velk
