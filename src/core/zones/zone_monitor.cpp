/*
 * Turns published track cycles into zone crossings: a cycle's points go to the tracker one by one,
 * and what it confirms is then handed on, crossing by crossing. Layout events drive the rest:
 * clearing a layout drops the track states, and a new layout swaps in its zones if followLayouts
 * was given a function beforehand.
 */
#include "core/zones/zone_monitor.h"

#include <algorithm>

namespace velk {
namespace {

// A cycle is revised for as long as it stays in the smoothing's window of ten cycles; a few
// more cover ids that arrive out of order.
constexpr std::size_t kCyclesRemembered = 32;

}  // namespace

ZoneCrossingEvent zoneCrossingEvent(const ZoneEvent& crossing,
                                    std::optional<std::int64_t> wallMicros) {
  return ZoneCrossingEvent{
      crossing.timeMicros, crossing.tagId,    crossing.zone, zoneCrossingName(crossing.crossing),
      crossing.cycleId,    crossing.periodId, wallMicros,    crossing.zoneId};
}

ZoneMonitor::ZoneMonitor(std::vector<Zone> zones, EventHandler onEvent, ZoneEventWriter* events)
    : tracker_(std::move(zones)), onEvent_(std::move(onEvent)), events_(events) {}

void ZoneMonitor::onTrackCycle(const TrackCycleEvent& event) {
  std::deque<std::int64_t>& followed = followedCycles_[event.tagId];
  // A republished cycle stops here; once 32 newer ones have pushed its id out of the list, it
  // would be followed again.
  if (std::find(followed.begin(), followed.end(), event.cycleId) != followed.end()) return;
  followed.push_back(event.cycleId);
  if (followed.size() > kCyclesRemembered) followed.pop_front();
  scratch_.clear();
  for (std::size_t period = 0; period < event.periods.size(); ++period) {
    const auto& point = event.periods[period];
    // A missing point is skipped but its index still counts: period 3 lies 15,000 microseconds
    // after the cycle's time whether or not periods 0 to 2 have points.
    if (!point) continue;
    tracker_.addSample(event.tagId, event.cycleId, static_cast<int>(period),
                       event.timeMicros + static_cast<std::int64_t>(period) * kPeriodMicros,
                       static_cast<double>(point->x), static_cast<double>(point->y), scratch_);
  }
  for (const ZoneEvent& crossing : scratch_) {
    if (events_ != nullptr) {
      events_->insertZoneEvent(
          StoredZoneEvent{0, crossing.tagId, crossing.zone, zoneCrossingName(crossing.crossing),
                          crossing.cycleId, crossing.periodId, crossing.timeMicros, std::nullopt});
    }
    if (onEvent_) onEvent_(crossing);
  }
}

void ZoneMonitor::onLayout(const LayoutEvent& event) {
  if (zonesOfLayout_) setZones(zonesOfLayout_(event.anchors));
}

void ZoneMonitor::onLayoutCleared(const LayoutClearedEvent& /*event*/) {
  // Cycle ids go together with the states, so an id seen before the clearing can be followed again
  // after it.
  tracker_.reset();
  followedCycles_.clear();
}

}  // namespace velk
