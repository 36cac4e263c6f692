/*
 * Judges each sample against every watched zone, keeping one state per tag and zone identity; a
 * change of side becomes a crossing only after it has lasted the dwell time, and confirmed states
 * also drive the time totals.
 */
#include "core/zones/zone_tracker.h"

#include <algorithm>

namespace velk {

const char* zoneCrossingName(ZoneCrossing crossing) {
  return crossing == ZoneCrossing::Enter ? "enter" : "leave";
}

ZoneTracker::ZoneTracker(std::vector<Zone> zones) : zones_(std::move(zones)) {}

void ZoneTracker::addSample(const std::string& tagId, std::int64_t cycleId, int periodId,
                            std::int64_t timeMicros, double x, double y,
                            std::vector<ZoneEvent>& events) {
  for (const Zone& zone : zones_) {
    const auto key = std::make_pair(tagId, zoneIdentity(zone));
    State& state = states_[key];
    // Uses the state confirmed before this sample, so the dwell leading to an enter is not counted
    // while the one leading to a leave is.
    if (state.inside && state.lastTime && timeMicros > *state.lastTime)
      timeInside_[key] += timeMicros - *state.lastTime;
    state.lastTime = timeMicros;
    const bool inside = polygonContains(zone.polygon, x, y);
    if (inside == state.inside) {
      state.otherSideSince.reset();
      continue;
    }
    // A tag first inside at 1,000,000 and still inside at 1,500,000 enters at that later sample,
    // with the event timed 1,000,000. A sample back on the old side in between starts the wait
    // over.
    if (!state.otherSideSince) state.otherSideSince = Sample{cycleId, periodId, timeMicros};
    if (timeMicros - state.otherSideSince->timeMicros < kDwellMicros) continue;
    const Sample crossed = *state.otherSideSince;
    state.inside = inside;
    state.otherSideSince.reset();
    events.push_back(ZoneEvent{tagId, zone.name, inside ? ZoneCrossing::Enter : ZoneCrossing::Leave,
                               crossed.cycleId, crossed.periodId, crossed.timeMicros,
                               zoneIdentity(zone)});
  }
}

void ZoneTracker::reset() {
  // The totals in timeInside_ are kept.
  states_.clear();
}

void ZoneTracker::setZones(std::vector<Zone> zones) {
  // Replaced first, because `gone` looks identities up in zones_.
  zones_ = std::move(zones);
  const auto gone = [this](const auto& entry) {
    return std::none_of(zones_.begin(), zones_.end(),
                        [&](const Zone& zone) { return zoneIdentity(zone) == entry.first.second; });
  };
  std::erase_if(states_, gone);
  std::erase_if(timeInside_, gone);
}

bool ZoneTracker::isInside(const std::string& tagId, const std::string& zone) const {
  const auto found = states_.find(std::make_pair(tagId, zone));
  return found != states_.end() && found->second.inside;
}

}  // namespace velk
