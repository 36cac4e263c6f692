#pragma once

#include <cstdint>
#include <vector>

#include "app/alerts/alert_monitor.h"
#include "core/playback/session_moments.h"
#include "core/model/stored_alert_event.h"

namespace velk {

// The operator's alerts a session stored, put on its timeline: as the moment played back moves,
// the alerts list holds what was active then and the history up to it, as it did live.
class PlaybackAlerts {
 public:
  // One change on the timeline.
  struct Placed {
    std::int64_t timeMicros = 0;  // session time
    AlertEvent event;
  };

  // `stored` as the session file keeps them (on each run's clock); those of a run the timeline
  // does not hold, or of a kind this build does not know, are left out.
  PlaybackAlerts(const SessionMoments& moments, const std::vector<StoredAlertEvent>& stored);

  // Has `monitor` show the alerts active at `timeMicros` (session time) and the changes up to it.
  void showUpTo(AlertMonitor& monitor, std::int64_t timeMicros) const;

  // On the timeline, oldest first.
  const std::vector<Placed>& events() const { return events_; }

 private:
  std::vector<Placed> events_;
};

}  // namespace velk
