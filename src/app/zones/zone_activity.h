#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/output/output_sink.h"
#include "core/runtime/observable.h"

namespace velk {

// What the zones' crossings add up to on the screen: the recent events (for the map's markers
// and the events list), which tag is inside which zone now, and each tag's time in each zone.
// Fed with the pipeline's zone crossings as a sink, on the screen's thread. Time inside runs from
// an entry's crossing to its leave's (both dated at the crossing, not at the hysteresis'
// confirmation), and up to now while the tag is still inside.
class ZoneActivity final : public OutputSink, public Observable {
 public:
  static constexpr std::size_t kEventsKept = 200;

  void onZoneCrossing(const ZoneCrossingEvent& event) override;
  // A new survey: the tracks start afresh, and whoever was inside is no longer known to be.
  void onLayoutCleared(const LayoutClearedEvent& event) override;

  // The zones watched now (by name): a tag inside a zone gone is inside no more, from `nowMicros`.
  void keepZones(const std::set<std::string>& names, std::int64_t nowMicros);

  // Newest last.
  const std::deque<ZoneCrossingEvent>& events() const { return events_; }
  bool isInside(const std::string& tagId, const std::string& zone) const;
  // Whether any tag is inside the zone now.
  bool occupied(const std::string& zone) const;
  // The zones the tag is inside now, by name.
  std::vector<std::string> zonesOf(const std::string& tagId) const;
  // The tag's time inside each zone it was ever in, at `nowMicros`: zone -> microseconds.
  std::map<std::string, std::int64_t> timeInside(const std::string& tagId,
                                                 std::int64_t nowMicros) const;
  // Forgets everything (a new session).
  void clear();

 private:
  using Key = std::pair<std::string, std::string>;  // tag, zone
  void leaveAt(const Key& key, std::int64_t timeMicros);

  std::deque<ZoneCrossingEvent> events_;
  std::map<Key, std::int64_t> enteredAt_;  // while inside
  std::map<Key, std::int64_t> closedTime_;
};

}  // namespace velk
