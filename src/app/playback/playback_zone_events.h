#pragma once

#include <cstdint>
#include <vector>

#include "app/zones/zone_activity.h"
#include "core/model/stored_zone_event.h"
#include "core/playback/session_moments.h"

namespace velk {

// The zone crossings a session stored, put on its timeline: as the moment played back moves, the
// zones' activity (the map's markers, the events list, the time in zones) holds the crossings up
// to it, as it did live.
class PlaybackZoneEvents {
 public:
  // `stored` as the session file keeps them (on each run's clock); those of a run the timeline
  // does not hold are left out.
  PlaybackZoneEvents(const SessionMoments& moments, const std::vector<StoredZoneEvent>& stored);

  // Has `activity` hold the crossings at or before `timeMicros` (session time), and only those;
  // `clockShift` is added to their times (the map's clock, see PlaybackController).
  void showUpTo(ZoneActivity& activity, std::int64_t timeMicros, std::int64_t clockShift = 0);

  // On the timeline, oldest first.
  const std::vector<ZoneCrossingEvent>& events() const { return events_; }

 private:
  std::vector<ZoneCrossingEvent> events_;
  std::size_t shown_ = 0;  // how many of them the activity holds
  bool started_ = false;
};

}  // namespace velk
