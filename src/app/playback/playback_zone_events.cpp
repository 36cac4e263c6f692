#include "app/playback/playback_zone_events.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/zones/zone_monitor.h"

namespace velk {

PlaybackZoneEvents::PlaybackZoneEvents(const SessionMoments& moments,
                                       const std::vector<StoredZoneEvent>& stored) {
  // A crossing is put on the timeline by its cycle: its run's cycle of that id, the first not
  // before the one of the run's crossing before it (ids may come round again in a long run).
  // A crossing in a cycle the timeline lacks keeps its distance from the run's crossing before.
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> cycles;
  const std::vector<AxisCycle>& axis = moments.axis();
  for (std::size_t i = 0; i < axis.size(); ++i)
    if (axis[i].cycleId) cycles[{axis[i].run, *axis[i].cycleId}].push_back(i);
  std::vector<StoredZoneEvent> inOrder = stored;
  std::stable_sort(
      inOrder.begin(), inOrder.end(), [](const StoredZoneEvent& a, const StoredZoneEvent& b) {
        return a.run != b.run ? a.run < b.run : a.sessionTimeMicros < b.sessionTimeMicros;
      });
  struct Placed {
    std::size_t cycle = 0;
    std::int64_t shift = 0;  // timeline minus the run's clock
  };
  std::map<std::int64_t, Placed> lastOfRun;
  for (const StoredZoneEvent& event : inOrder) {
    const auto previous = lastOfRun.find(event.run);
    std::optional<std::int64_t> time;
    if (const auto found = cycles.find({event.run, event.cycleId}); found != cycles.end()) {
      const std::size_t notBefore = previous == lastOfRun.end() ? 0 : previous->second.cycle;
      const auto index = std::lower_bound(found->second.begin(), found->second.end(), notBefore);
      if (index != found->second.end()) {
        time =
            moments.cycleTime(*index) + std::int64_t{event.periodId} * ZoneMonitor::kPeriodMicros;
        lastOfRun[event.run] = {*index, *time - event.sessionTimeMicros};
      }
    }
    if (!time && previous != lastOfRun.end())
      time = event.sessionTimeMicros + previous->second.shift;
    if (!time) continue;
    ZoneCrossingEvent crossing;
    crossing.timeMicros = *time;
    crossing.tagId = event.tag;
    crossing.zone = event.zone;
    crossing.event = event.event;
    crossing.cycleId = event.cycleId;
    crossing.periodId = event.periodId;
    crossing.wallMicros = event.wallMicros;
    events_.push_back(std::move(crossing));
  }
  std::stable_sort(events_.begin(), events_.end(),
                   [](const ZoneCrossingEvent& a, const ZoneCrossingEvent& b) {
                     return a.timeMicros < b.timeMicros;
                   });
}

void PlaybackZoneEvents::showUpTo(ZoneActivity& activity, std::int64_t timeMicros,
                                  std::int64_t clockShift) {
  const auto upTo = static_cast<std::size_t>(
      std::upper_bound(events_.begin(), events_.end(), timeMicros,
                       [](std::int64_t time, const ZoneCrossingEvent& event) {
                         return time < event.timeMicros;
                       }) -
      events_.begin());
  if (started_ && upTo == shown_) return;
  // Back in time: the activity starts again from the session's start.
  if (!started_ || upTo < shown_) {
    activity.clear();
    shown_ = 0;
    started_ = true;
  }
  for (; shown_ < upTo; ++shown_) {
    ZoneCrossingEvent event = events_[shown_];
    event.timeMicros += clockShift;
    activity.onZoneCrossing(event);
  }
}

}  // namespace velk
