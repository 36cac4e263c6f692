#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/output_events.h"
#include "core/ports/output_sink.h"
#include "core/ports/zone_event_writer.h"
#include "core/zones/zone_tracker.h"

namespace velk {

// Watches the smoothed tracks as the pipeline publishes them and tells each zone crossing once
// (see ZoneTracker). A cycle's track is published again as later windows revise it; only its
// first estimate is followed, so that every tag's samples stay in time order. The samples of a
// cycle are its sixteen periods, 5 ms apart from the time the cycle was published. Each crossing
// is written to the session's zone events (through `events`, when given) before `onEvent` hears
// of it.
class ZoneMonitor final : public OutputSink {
 public:
  using EventHandler = std::function<void(const ZoneEvent&)>;
  static constexpr std::int64_t kPeriodMicros = 5'000;

  // `zones` in the survey's frame.
  ZoneMonitor(std::vector<Zone> zones, EventHandler onEvent, ZoneEventWriter* events = nullptr);

  void onTrackCycle(const TrackCycleEvent& event) override;
  // A new survey: the tracks start afresh in a new frame.
  void onLayoutCleared(const LayoutClearedEvent& event) override;

  // The zones watched from now on, in the survey's frame (see ZoneTracker::setZones).
  void setZones(std::vector<Zone> zones) { tracker_.setZones(std::move(zones)); }
  // The zones of each layout surveyed from now on, in that survey's frame (zones kept in the
  // site frame, which the survey's frame meets only once the anchors are located).
  using ZonesOfLayout = std::function<std::vector<Zone>(const std::vector<LocatedAnchor>& layout)>;
  void followLayouts(ZonesOfLayout zonesOf) { zonesOfLayout_ = std::move(zonesOf); }
  void onLayout(const LayoutEvent& event) override;

  const ZoneTracker& tracker() const { return tracker_; }

 private:
  ZoneTracker tracker_;
  EventHandler onEvent_;
  ZoneEventWriter* events_;
  ZonesOfLayout zonesOfLayout_;
  std::map<std::string, std::deque<std::int64_t>> followedCycles_;  // per tag, the latest few
  std::vector<ZoneEvent> scratch_;
};

// A crossing as the output sinks hear of it; `wallMicros`, its wall-clock time when it has one.
ZoneCrossingEvent zoneCrossingEvent(const ZoneEvent& crossing,
                                    std::optional<std::int64_t> wallMicros);

}  // namespace velk
