/*
 * Turns a stream of enter and leave crossings into open stays and summed closed time, kept per tag
 * and zone identity. A stay waits in enteredAt_ until leaveAt folds it into closedTime_, whether a
 * crossing, a cleared layout or a zone no longer watched ends it. Callers speak in zone names, so
 * queries translate through identityOf and nameOf, which rely on the names that crossings and
 * keepZones record.
 */
#include "app/zones/zone_activity.h"

#include <algorithm>
#include <set>

namespace velk {

void ZoneActivity::onZoneCrossing(const ZoneCrossingEvent& event) {
  events_.push_back(event);
  while (events_.size() > kEventsKept) events_.pop_front();
  // Crossings heard before identities were kept carry none: the name is the identity then.
  const std::string& identity = event.zoneId.empty() ? event.zone : event.zoneId;
  names_[identity] = event.zone;
  const Key key{event.tagId, identity};
  if (event.event == "enter") {
    // A repeated enter keeps the first time: entries at 10 s and 20 s with a leave at 30 s count
    // 20 s.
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
  // The key may be a reference into enteredAt_ itself, as onLayoutCleared passes one, so it must
  // not be read after this erase.
  enteredAt_.erase(inside);
}

void ZoneActivity::onLayoutCleared(const LayoutClearedEvent& event) {
  while (!enteredAt_.empty()) leaveAt(enteredAt_.begin()->first, event.timeMicros);
  notifyListeners();
}

void ZoneActivity::keepZones(const std::vector<Zone>& zones, std::int64_t nowMicros) {
  std::set<std::string> kept;
  bool renamed = false;
  current_.clear();
  for (const Zone& zone : zones) {
    kept.insert(zoneIdentity(zone));
    current_.insert(zoneIdentity(zone));
    std::string& name = names_[zoneIdentity(zone)];
    renamed = renamed || name != zone.name;
    name = zone.name;
  }
  // Collected first and closed afterwards, because leaveAt erases from the map this loop walks.
  std::vector<Key> gone;
  for (const auto& [key, since] : enteredAt_) {
    if (!kept.contains(key.second)) gone.push_back(key);
  }
  for (const Key& key : gone) leaveAt(key, nowMicros);
  if (!gone.empty() || renamed) notifyListeners();
}

const std::string& ZoneActivity::nameOf(const std::string& identity) const {
  const auto found = names_.find(identity);
  return found == names_.end() ? identity : found->second;
}

std::string ZoneActivity::identityOf(const std::string& name) const {
  // A zone watched now first: a zone gone may have had the name.
  for (const std::string& identity : current_)
    if (nameOf(identity) == name) return identity;
  for (const auto& [identity, current] : names_)
    if (current == name) return identity;
  // An unknown name stands for itself, which suits zones whose name is their identity.
  return name;
}

bool ZoneActivity::isInside(const std::string& tagId, const std::string& zone) const {
  return enteredAt_.contains(Key{tagId, identityOf(zone)});
}

bool ZoneActivity::occupied(const std::string& zone) const {
  const std::string identity = identityOf(zone);
  return std::any_of(enteredAt_.begin(), enteredAt_.end(),
                     [&](const auto& entry) { return entry.first.second == identity; });
}

std::vector<std::string> ZoneActivity::zonesOf(const std::string& tagId) const {
  std::vector<std::string> zones;
  for (const auto& [key, since] : enteredAt_) {
    if (key.first == tagId) zones.push_back(nameOf(key.second));
  }
  return zones;
}

std::map<std::string, std::int64_t> ZoneActivity::timeInside(const std::string& tagId,
                                                             std::int64_t nowMicros) const {
  std::map<std::string, std::int64_t> times;
  for (const auto& [key, time] : closedTime_) {
    // Summed, since two identities may share a name: 60 s in a removed "bay 1" and 15 s in a new
    // one show as 75 s.
    if (key.first == tagId) times[nameOf(key.second)] += time;
  }
  for (const auto& [key, since] : enteredAt_) {
    if (key.first == tagId)
      times[nameOf(key.second)] += std::max<std::int64_t>(0, nowMicros - since);
  }
  return times;
}

void ZoneActivity::clear() {
  events_.clear();
  enteredAt_.clear();
  closedTime_.clear();
  names_.clear();
  current_.clear();
  notifyListeners();
}

}  // namespace velk
