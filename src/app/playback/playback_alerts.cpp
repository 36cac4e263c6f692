#include "app/playback/playback_alerts.h"

#include <algorithm>
#include <map>
#include <optional>

namespace velk {
namespace {

// The timeline's time of `time` on `run`'s clock: from the run's latest cycle at or before it,
// else its first; never earlier than the cycle before the run's first, nor later than the
// run's last cycle's successor (a run's alerts stay among its own cycles), nor past the end.
std::optional<std::int64_t> timelineTime(const SessionMoments& moments,
                                         const std::vector<std::size_t>& cycles,
                                         std::int64_t time) {
  if (cycles.empty()) return std::nullopt;
  const std::vector<AxisCycle>& axis = moments.axis();
  const auto after = std::upper_bound(
      cycles.begin(), cycles.end(), time,
      [&axis](std::int64_t at, std::size_t index) { return at < axis[index].timeMicros; });
  const std::size_t from = after == cycles.begin() ? cycles.front() : *(after - 1);
  std::int64_t placed = moments.cycleTime(from) + (time - axis[from].timeMicros);
  if (cycles.front() > 0) placed = std::max(placed, moments.cycleTime(cycles.front() - 1));
  if (cycles.back() + 1 < axis.size())
    placed = std::min(placed, moments.cycleTime(cycles.back() + 1));
  placed = std::clamp(placed, std::int64_t{0}, moments.durationMicros());
  return placed;
}

}  // namespace

PlaybackAlerts::PlaybackAlerts(const SessionMoments& moments,
                               const std::vector<StoredAlertEvent>& stored) {
  std::map<std::int64_t, std::vector<std::size_t>> cyclesOfRun;
  for (std::size_t i = 0; i < moments.axis().size(); ++i)
    cyclesOfRun[moments.axis()[i].run].push_back(i);
  std::map<std::int64_t, RunClock> clockOfRun;
  for (const SessionRun& run : moments.runs()) clockOfRun[run.run] = run.clock;
  for (const StoredAlertEvent& change : stored) {
    const std::optional<AlertKind> kind = alertKindNamed(change.kind);
    const auto cycles = cyclesOfRun.find(change.run);
    if (!kind || cycles == cyclesOfRun.end()) continue;
    const std::optional<std::int64_t> time =
        timelineTime(moments, cycles->second, change.timeMicros);
    const std::optional<std::int64_t> raised =
        timelineTime(moments, cycles->second, change.raisedMicros);
    if (!time || !raised) continue;
    Placed placed;
    placed.timeMicros = *time;
    // The history's clock time is the wall clock's, which only a live run's times are.
    const auto clock = clockOfRun.find(change.run);
    if (clock != clockOfRun.end() && clock->second == RunClock::Wall)
      placed.event.at = QDateTime::fromMSecsSinceEpoch(change.timeMicros / 1000);
    // The alert is known by when it was raised on the timeline: its raising and its clearing
    // then name the same alert.
    placed.event.alert = {*kind, change.device, change.zone, *raised, change.text};
    placed.event.raised = change.change == "raised";
    events_.push_back(std::move(placed));
  }
  std::stable_sort(events_.begin(), events_.end(),
                   [](const Placed& a, const Placed& b) { return a.timeMicros < b.timeMicros; });
}

void PlaybackAlerts::showUpTo(AlertMonitor& monitor, std::int64_t timeMicros) const {
  std::vector<Alert> active;
  std::deque<AlertEvent> history;
  for (const Placed& placed : events_) {
    if (placed.timeMicros > timeMicros) break;
    history.push_back(placed.event);
    if (history.size() > AlertMonitor::kEventsKept) history.pop_front();
    if (placed.event.raised) {
      active.push_back(placed.event.alert);
    } else {
      // The alert it clears: raised at the same moment, of the same kind, device and zone.
      const Alert& cleared = placed.event.alert;
      std::erase_if(active, [&cleared](const Alert& alert) {
        return alert.kind == cleared.kind && alert.device == cleared.device &&
               alert.zone == cleared.zone && alert.sinceMicros == cleared.sinceMicros;
      });
    }
  }
  monitor.showRecorded(std::move(active), std::move(history));
}

}  // namespace velk
