#include "app/zones/zone_activity.h"

#include <algorithm>

namespace velk {

void ZoneActivity::onZoneCrossing(const ZoneCrossingEvent& event) {
  events_.push_back(event);
  while (events_.size() > kEventsKept) events_.pop_front();
  const Key key{event.tagId, event.zone};
  if (event.event == "enter") {
    enteredAt_.try_emplace(key, event.timeMicros);
  } else {
    leaveAt(key, event.timeMicros);
  }
  notifyListeners();
}

void ZoneActivity::leaveAt(const Key& key, std::int64_t timeMicros) {
  const auto inside = enteredAt_.find(key);
  if (inside == enteredAt_.end()) return;
  closedTime_[key] += std::max<std::int64_t>(0, timeMicros - inside->second);
  enteredAt_.erase(inside);
}

void ZoneActivity::onLayoutCleared(const LayoutClearedEvent& event) {
  while (!enteredAt_.empty()) leaveAt(enteredAt_.begin()->first, event.timeMicros);
  notifyListeners();
}

void ZoneActivity::keepZones(const std::set<std::string>& names, std::int64_t nowMicros) {
  std::vector<Key> gone;
  for (const auto& [key, since] : enteredAt_) {
    if (!names.contains(key.second)) gone.push_back(key);
  }
  for (const Key& key : gone) leaveAt(key, nowMicros);
  if (!gone.empty()) notifyListeners();
}

bool ZoneActivity::isInside(const std::string& tagId, const std::string& zone) const {
  return enteredAt_.contains(Key{tagId, zone});
}

bool ZoneActivity::occupied(const std::string& zone) const {
  return std::any_of(enteredAt_.begin(), enteredAt_.end(),
                     [&](const auto& entry) { return entry.first.second == zone; });
}

std::vector<std::string> ZoneActivity::zonesOf(const std::string& tagId) const {
  std::vector<std::string> zones;
  for (const auto& [key, since] : enteredAt_) {
    if (key.first == tagId) zones.push_back(key.second);
  }
  return zones;
}

std::map<std::string, std::int64_t> ZoneActivity::timeInside(const std::string& tagId,
                                                             std::int64_t nowMicros) const {
  std::map<std::string, std::int64_t> times;
  for (const auto& [key, time] : closedTime_) {
    if (key.first == tagId) times[key.second] += time;
  }
  for (const auto& [key, since] : enteredAt_) {
    if (key.first == tagId) times[key.second] += std::max<std::int64_t>(0, nowMicros - since);
  }
  return times;
}

void ZoneActivity::clear() {
  events_.clear();
  enteredAt_.clear();
  closedTime_.clear();
  notifyListeners();
}

}  // namespace velk
