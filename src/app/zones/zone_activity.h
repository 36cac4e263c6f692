#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ports/output_sink.h"
#include "core/runtime/observable.h"
#include "core/zones/zone_set.h"

namespace velk {

// What the zones' crossings add up to on the screen: the recent events (for the map's markers
// and the events list), which tag is inside which zone now, and each tag's time in each zone.
// Fed with the pipeline's zone crossings as a sink, on the screen's thread. Time inside runs from
// an entry's crossing to its leave's (both dated at the crossing, not at the hysteresis'
// confirmation), and up to now while the tag is still inside. Everything is kept by the zone's
// identity, so a renamed zone keeps its time and its tags inside; it is shown under the zone's
// name of now.
class ZoneActivity final : public OutputSink, public Observable {
 public:
  static constexpr std::size_t kEventsKept = 200;

  void onZoneCrossing(const ZoneCrossingEvent& event) override;
  // A new survey: the tracks start afresh, and whoever was inside is no longer known to be.
  void onLayoutCleared(const LayoutClearedEvent& event) override;

  // The zones watched now: a tag inside a zone gone is inside no more, from `nowMicros`; a zone
  // renamed is shown under its new name.
  void keepZones(const std::vector<Zone>& zones, std::int64_t nowMicros);

  // Newest last.
  const std::deque<ZoneCrossingEvent>& events() const { return events_; }
  bool isInside(const std::string& tagId, const std::string& zone) const;
  // Whether any tag is inside the zone now.
  bool occupied(const std::string& zone) const;
  // The zones the tag is inside now, by their names of now.
  std::vector<std::string> zonesOf(const std::string& tagId) const;
  // The tag's time inside each zone it was ever in, at `nowMicros`: zone's name (the latest it
  // had) -> microseconds.
  std::map<std::string, std::int64_t> timeInside(const std::string& tagId,
                                                 std::int64_t nowMicros) const;
  // Forgets everything (a new session).
  void clear();

 private:
  using Key = std::pair<std::string, std::string>;  // tag, zone identity
  void leaveAt(const Key& key, std::int64_t timeMicros);
  // The zone's name of now, by identity; its identity when it never had another.
  const std::string& nameOf(const std::string& identity) const;
  // The identity of the zone named so now.
  std::string identityOf(const std::string& name) const;

  std::deque<ZoneCrossingEvent> events_;
  std::map<Key, std::int64_t> enteredAt_;  // while inside
  std::map<Key, std::int64_t> closedTime_;
  std::map<std::string, std::string> names_;  // identity -> name
  std::set<std::string> current_;             // the identities of the zones watched now
};

}  // namespace velk
