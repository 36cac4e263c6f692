#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/map/map_model.h"
#include "core/runtime/diagnostics.h"
#include "core/watch/site_watch.h"

namespace velk {

// Turns a broker's messages into the live map's model: every station's anchors as one layout,
// and each tag as a trail of its own, keyed by station and id so that two stations' devices of
// the same id stay apart. Positions are drawn as published: in the site frame of each station
// that has one. They are dated by the watcher's clock (the stations' session clocks are their
// own), so fading and trails follow what the watcher saw.
class WatchMapFeed {
 public:
  WatchMapFeed(std::string prefix, MapModel& map, DiagnosticOutput& log);

  // One message; a malformed one is a line on the log and changes nothing.
  void take(std::string_view topic, std::string_view payload, std::int64_t arrivalMicros);

  const SiteWatch& site() const { return site_; }
  // Tags and anchors, for the map's labels: name (else id), station, zones.
  std::string labelOf(const std::string& key) const { return site_.labelOf(key); }

 private:
  SiteWatch site_;
  MapModel& map_;
  DiagnosticOutput& log_;
};

}  // namespace velk
