/*
 * Turns the pipeline's raw positions and device records into the figures the devices panel shows.
 * The event handlers append times to queues under one mutex, trimming them by the event's own
 * time; snapshot() filters the queues again by the reader's time, since a device that falls silent
 * gets no event to trim its queue. Devices are created the first time they are heard and are not
 * removed, so clearing positions leaves them listed.
 */
#include "app/devices/devices_model.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/protocol/packets.h"

namespace velk {
namespace {

// Looks only at the front, so it counts on times arriving in order; an old item behind a newer one
// stays until the newer one goes, and snapshot() leaves it out of the counts.
template <class Item, class TimeOf>
void dropOlderThan(std::deque<Item>& items, std::int64_t oldest, TimeOf timeOf) {
  while (!items.empty() && timeOf(items.front()) < oldest) items.pop_front();
}

}  // namespace

// Clamping comes first, so a reading outside the scale gives 0 or 100; 128 gives 50.2, rounded to
// 50.
int batteryPercentOf(int vBat) {
  return static_cast<int>(std::lround(std::clamp(vBat, 0, 255) / 255.0 * 100.0));
}

void DevicesModel::heard(std::optional<std::int64_t>& last, std::int64_t time) {
  last = last ? std::max(*last, time) : time;
}

// Call with mutex_ held. An id enters tagOrder_ only when the map gains it, so the at() in
// snapshot() finds every id in that list.
DevicesModel::Tag& DevicesModel::tag(const std::string& id) {
  auto [found, added] = tags_.try_emplace(id);
  if (added) tagOrder_.push_back(id);
  return found->second;
}

DevicesModel::Anchor& DevicesModel::anchor(const std::string& id) {
  auto [found, added] = anchors_.try_emplace(id);
  if (added) anchorOrder_.push_back(id);
  return found->second;
}

void DevicesModel::onRawPosition(const RawPositionEvent& event) {
  std::lock_guard lock(mutex_);
  const std::int64_t oldest = event.timeMicros - kRateWindowMicros;
  Tag& t = tag(event.tagId);
  t.x = static_cast<double>(event.x);
  t.y = static_cast<double>(event.y);
  heard(t.lastHeard, event.timeMicros);
  // Outlives the trimmed queue: snapshot() needs it to know whether the tag has been heard for a
  // whole window.
  if (!t.firstPosition) t.firstPosition = event.timeMicros;
  t.positions.push_back({event.timeMicros, event.cycleId, event.periodId});
  dropOlderThan(t.positions, oldest, [](const Heard& h) { return h.timeMicros; });
  t.anchorsUsed = static_cast<int>(event.anchorsUsed.size());
  t.residual = event.residualMm;
  // An anchor counts once per position it helped solve, so one used for three tags in a cycle adds
  // three entries.
  for (const std::string& id : event.anchorsUsed) {
    Anchor& a = anchor(id);
    heard(a.lastHeard, event.timeMicros);
    if (!a.firstRange) a.firstRange = event.timeMicros;
    a.ranges.push_back(event.timeMicros);
    dropOlderThan(a.ranges, oldest, [](std::int64_t time) { return time; });
  }
  cycles_.push_back({event.timeMicros, event.cycleId, event.periodId});
  dropOlderThan(cycles_, oldest, [](const Heard& h) { return h.timeMicros; });
}

void DevicesModel::onDeviceRecord(const DeviceRecordEvent& event) {
  const AdminRecord& record = event.record;
  if (record.deviceId.empty()) return;
  std::lock_guard lock(mutex_);
  if (record.hwId == kAnchorHwId) {
    Anchor& a = anchor(record.deviceId);
    heard(a.lastHeard, event.timeMicros);
    a.battery = batteryPercentOf(record.sensorsData.vBat);
  } else if (record.hwId == kTagHwId) {
    Tag& t = tag(record.deviceId);
    heard(t.lastHeard, event.timeMicros);
    t.battery = batteryPercentOf(record.sensorsData.vBat);
  }
}

void DevicesModel::onLayoutCleared(const LayoutClearedEvent& /*event*/) {
  clearPositions();
}

void DevicesModel::clearPositions() {
  std::lock_guard lock(mutex_);
  // The last heard time and the battery stay. The first times must go with the queues, or the few
  // positions after a clear would be divided by the full window.
  for (auto& [id, t] : tags_) {
    t.x.reset();
    t.y.reset();
    t.positions.clear();
    t.firstPosition.reset();
    t.anchorsUsed = 0;
    t.residual.reset();
  }
  for (auto& [id, a] : anchors_) {
    a.ranges.clear();
    a.firstRange.reset();
  }
  cycles_.clear();
}

DevicesSnapshot DevicesModel::snapshot(std::int64_t nowMicros) const {
  std::lock_guard lock(mutex_);
  const std::int64_t oldest = nowMicros - kRateWindowMicros;
  // A device heard for less than the window is counted over the time since its first: at least
  // a second, so that the first position does not make a rate of thousands.
  auto seconds = [nowMicros](const std::optional<std::int64_t>& first) {
    // Three positions, the first 0.4 s ago, give 3.0 per second rather than 7.5.
    const std::int64_t span = first ? nowMicros - *first : kRateWindowMicros;
    return static_cast<double>(std::clamp<std::int64_t>(span, 1'000'000, kRateWindowMicros)) / 1e6;
  };
  auto inWindow = [oldest](std::int64_t time) { return time >= oldest; };

  // The stream's cycles per second: a period comes back once a cycle, so the cycles between the
  // first and the last position in one period, over the time between them (the period that spans
  // the most cycles).
  std::optional<double> cyclesPerSecond;
  {
    std::map<int, std::pair<Heard, Heard>> spans;  // period: first and last
    for (const Heard& h : cycles_) {
      if (!inWindow(h.timeMicros)) continue;
      // Comparing a period only with itself cancels its offset within the cycle: period 7 at cycle
      // 100 and again at cycle 130, 3 s later, gives 10 cycles per second.
      auto [span, added] = spans.try_emplace(h.periodId, h, h);
      if (!added) span->second.second = h;
    }
    std::int64_t widest = 0;
    for (const auto& [period, span] : spans) {
      const auto& [first, last] = span;
      const std::int64_t cycles = last.cycleId - first.cycleId;
      // Also passes over a period seen in one cycle only, a cycle number that went back, and a
      // time difference that would divide by zero.
      if (cycles <= widest || last.timeMicros <= first.timeMicros) continue;
      widest = cycles;
      cyclesPerSecond = static_cast<double>(cycles) /
                        (static_cast<double>(last.timeMicros - first.timeMicros) / 1e6);
    }
  }

  DevicesSnapshot snapshot;
  for (const std::string& id : tagOrder_) {
    const Tag& t = tags_.at(id);
    TagFigures figures{id,           t.x,           t.y,       t.lastHeard, 0.0,
                       std::nullopt, t.anchorsUsed, t.battery, t.residual};
    std::map<std::int64_t, int> perCycle;
    int counted = 0;
    for (const Heard& h : t.positions) {
      if (!inWindow(h.timeMicros)) continue;
      ++counted;
      ++perCycle[h.cycleId];
    }
    figures.positionsPerSecond = counted / seconds(t.firstPosition);
    if (cyclesPerSecond && !perCycle.empty()) {
      // The fullest cycle counts, so positions missed in others don't lower the figure: 2, 1 and 2
      // positions at 10 cycles per second allow 20.
      int slots = 0;
      for (const auto& [cycle, count] : perCycle) slots = std::max(slots, count);
      figures.allowedPerSecond = slots * *cyclesPerSecond;
    }
    snapshot.tags.push_back(std::move(figures));
  }
  for (const std::string& id : anchorOrder_) {
    const Anchor& a = anchors_.at(id);
    const auto counted = std::count_if(a.ranges.begin(), a.ranges.end(), inWindow);
    snapshot.anchors.push_back(
        {id, a.lastHeard, static_cast<double>(counted) / seconds(a.firstRange), a.battery});
  }
  return snapshot;
}

}  // namespace velk
