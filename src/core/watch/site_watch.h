#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/located_anchor.h"

namespace velk {

// One anchor of a watched station, where its station's anchors message puts it (millimetres, in
// the station's frame: the site's when the station has one). A position a station could not map
// is absent.
struct WatchedAnchor {
  std::string id;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<std::string> name;
};

// One tag of a watched station: its latest position and the zones its track is inside.
struct WatchedTag {
  std::string id;
  std::optional<std::string> name;
  std::optional<double> x;
  std::optional<double> y;
  std::int64_t heardMicros = 0;  // the watcher's clock when its last position came
  std::set<std::string> zones;
};

struct WatchedAlert {
  std::string kind;
  std::string device;
  std::optional<std::string> name;
  std::optional<std::string> zone;
  std::string text;
};

// What the broker says of one station: every message under its part of the topics.
struct WatchedStation {
  std::string topic;  // its part of the topics under the prefix (empty: the prefix is its own)
  std::string name;   // the payloads' "station", else its part of the topics
  std::string state;  // "online", "offline", or empty before its status came
  std::string frame;  // "site" or "survey" as its positions say; empty before any came
  std::vector<WatchedAnchor> anchors;
  std::map<std::string, WatchedTag> tags;  // by tag id
  std::map<std::string, std::string> deviceNames;
  std::vector<WatchedAlert> alerts;
  std::uint64_t malformed = 0;  // messages that could not be read
};

// What one message changed, for a viewer to follow without reading everything again.
struct WatchChange {
  enum class Kind { None, Anchors, Raw, Track, Station };
  Kind kind = Kind::None;
  std::string station;  // the station's topic part
  std::string tag;      // Raw, Track: the tag's id
  struct Point {
    double x = 0.0;
    double y = 0.0;
  };
  std::vector<Point> points;  // Raw: one; Track: the cycle's, in order
};

// A site of stations as the broker shows it, read from the live output's messages alone. Bad
// messages change nothing and are said, one line per topic until it carries a good one again.
class SiteWatch {
 public:
  explicit SiteWatch(std::string prefix) : prefix_(std::move(prefix)) {}

  struct Outcome {
    WatchChange change;
    std::optional<std::string> problem;  // one line for the log
  };
  // `arrivalMicros`: the watcher's clock, which dates the tags' positions.
  Outcome take(std::string_view topic, std::string_view payload, std::int64_t arrivalMicros);

  const std::string& prefix() const { return prefix_; }
  const std::map<std::string, WatchedStation>& stations() const { return stations_; }
  // Every located anchor of every station, with its id made one of the site's (keyOf).
  std::vector<LocatedAnchor> siteAnchors() const;
  // A device's id on the site's map: its station's topic part and its own id.
  static std::string keyOf(const std::string& station, const std::string& id);
  // What the map labels a device with: its name (else id), its station, and a tag's zones.
  std::string labelOf(const std::string& key) const;
  // The key of a device of `station`, remembered for labelOf().
  std::string keyFor(const std::string& station, const std::string& id);

 private:
  WatchChange read(const struct WatchTopic& where, std::string_view payload,
                   std::int64_t arrivalMicros, WatchedStation& station);

  std::string prefix_;
  std::map<std::string, WatchedStation> stations_;
  std::set<std::string> badTopics_;  // said once until a good message comes on it
  // Each map key's station and device id.
  std::map<std::string, std::pair<std::string, std::string>> keys_;
};

}  // namespace velk
