/*
 * Builds a picture of every station under a prefix from the broker's messages, one at a time.
 * take() sorts a message by its topic, finds or creates the station, and lets read() parse the
 * JSON and update it; whatever read() throws becomes a count and at most one log line. keyFor()
 * records each device's site-wide key as messages name it, and labelOf() later turns such a key
 * back into words. Nothing here locks, so calls from several threads need a lock outside.
 */
#include "core/watch/site_watch.h"

#include <nlohmann/json.hpp>

#include "core/output/live_topics.h"
#include "core/watch/watch_topic.h"

namespace velk {
namespace {

using nlohmann::json;

// A malformed message: what is wrong with it, carried out of the reading.
struct Malformed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const json& member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw Malformed(std::string("no \"") + key + "\"");
  return *found;
}

std::string textOf(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_string()) throw Malformed(std::string("\"") + key + "\" is not a text");
  return value.get<std::string>();
}

// A text, null, or absent: the optional keys ("name", "zone").
std::optional<std::string> optionalText(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw Malformed(std::string("\"") + key + "\" is not a text or null");
  return found->get<std::string>();
}

// A length in millimetres, or null where the station's frame could not map it.
std::optional<double> lengthOf(const json& object, const char* key) {
  // The key itself must be there: {"x": null} gives no length, while {} throws. optionalText()
  // differs, taking an absent key as null.
  const json& value = member(object, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) throw Malformed(std::string("\"") + key + "\" is not a number or null");
  return value.get<double>();
}

const json& arrayOf(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_array()) throw Malformed(std::string("\"") + key + "\" is not a list");
  return value;
}

// find() on a JSON value that is no object just finds nothing, so without this check a stray 5 in
// a list would be reported as a missing key.
const json& objectIn(const json& value) {
  if (!value.is_object()) throw Malformed("an element is not an object");
  return value;
}

WatchedTag& tagOf(WatchedStation& station, const std::string& id) {
  WatchedTag& tag = station.tags[id];
  tag.id = id;
  return tag;
}

// The tag whose id makes the topic level `level` (a zone message names its tag by topic alone).
std::string tagIdOfLevel(const WatchedStation& station, const std::string& level) {
  // The ids are turned into levels and compared, since a level is not turned back into an id. With
  // no match the level itself serves as the id.
  for (const auto& [id, tag] : station.tags) {
    if (topicLevel(id) == level) return id;
  }
  return level;
}

void takeFrame(const json& body, WatchedStation& station) {
  // A message without a frame leaves the last one standing. A frame that is not a text throws, so
  // callers run this before their first change to the station.
  if (const auto frame = optionalText(body, "frame")) station.frame = *frame;
}

}  // namespace

std::string SiteWatch::keyOf(const std::string& station, const std::string& id) {
  return station.empty() ? id : station + "/" + id;
}

std::string SiteWatch::keyFor(const std::string& station, const std::string& id) {
  std::string key = keyOf(station, id);
  // Both parts are stored because the key cannot be split again: a station's part may hold
  // slashes, as in "north/hall" with "T1", which makes "north/hall/T1".
  keys_.try_emplace(key, station, id);
  return key;
}

std::vector<LocatedAnchor> SiteWatch::siteAnchors() const {
  std::vector<LocatedAnchor> all;
  for (const auto& [topic, station] : stations_) {
    for (const WatchedAnchor& anchor : station.anchors) {
      if (!anchor.x || !anchor.y) continue;
      all.push_back({keyOf(topic, anchor.id), *anchor.x, *anchor.y});
    }
  }
  return all;
}

// Falls back step by step: an unknown key is its own label, and a device without a name shows its
// id. Tag T1 named "Forklift", at station "Hall" and inside zone "dock", reads "Forklift · Hall ·
// dock"; several zones come in sorted order.
std::string SiteWatch::labelOf(const std::string& key) const {
  const auto found = keys_.find(key);
  if (found == keys_.end()) return key;
  const auto& [topic, id] = found->second;
  const auto station = stations_.find(topic);
  if (station == stations_.end()) return id;
  std::string label = id;
  if (const auto name = station->second.deviceNames.find(id);
      name != station->second.deviceNames.end())
    label = name->second;
  if (!station->second.name.empty()) label += " · " + station->second.name;
  if (const auto tag = station->second.tags.find(id); tag != station->second.tags.end()) {
    for (const std::string& zone : tag->second.zones) label += " · " + zone;
  }
  return label;
}

SiteWatch::Outcome SiteWatch::take(std::string_view topic, std::string_view payload,
                                   std::int64_t arrivalMicros) {
  Outcome outcome;
  const std::optional<WatchTopic> where = watchTopicOf(prefix_, topic);
  if (!where) return outcome;  // not the live output's: another program's topic
  const std::string topicText(topic);
  // The station is entered before its message is read, and stays if reading fails, because the
  // count of malformed messages is kept in it.
  auto [found, added] = stations_.try_emplace(where->station);
  WatchedStation& station = found->second;
  if (added) {
    station.topic = where->station;
    const auto level = prefix_.rfind('/');
    // A station that publishes right under the prefix is named by the prefix's last level:
    // "plant/velk" gives "velk". A payload's "station" replaces this later.
    station.name = !where->station.empty()
                       ? where->station
                       : prefix_.substr(level == std::string::npos ? 0 : level + 1);
  }
  try {
    outcome.change = read(*where, payload, arrivalMicros, station);
    outcome.change.station = where->station;
    badTopics_.erase(topicText);
  } catch (const std::exception& error) {
    // Malformed, or the JSON library's own word for text that is not JSON.
    ++station.malformed;
    outcome.change = {};
    // insert() succeeds for the first bad message alone; the erase after a good one lets the topic
    // be reported again.
    if (badTopics_.insert(topicText).second) {
      outcome.problem =
          "watch: " + topicText + ": message ignored, it cannot be read (" + error.what() + ")";
    }
  }
  return outcome;
}

// Everything that can be malformed is read before the station is touched, so a message that throws
// halfway leaves no partial update. Keep that order in new cases: local values first, then
// takeFrame(), then the changes.
WatchChange SiteWatch::read(const WatchTopic& where, std::string_view payload,
                            std::int64_t arrivalMicros, WatchedStation& station) {
  WatchChange change;
  change.kind = WatchChange::Kind::Station;
  // An empty message removes a retained one: the alerts that held, or the layout.
  if (payload.empty()) {
    if (where.kind == WatchTopic::Kind::Alerts) station.alerts.clear();
    if (where.kind == WatchTopic::Kind::Anchors) {
      station.anchors.clear();
      change.kind = WatchChange::Kind::Anchors;
    }
    return change;
  }
  const json body = json::parse(payload.begin(), payload.end());
  if (!body.is_object()) throw Malformed("not a JSON object");
  // Read early so that a bad "station" refuses the whole message, but applied after the switch,
  // once the rest has proved readable.
  const std::optional<std::string> stationName = optionalText(body, "station");
  switch (where.kind) {
    case WatchTopic::Kind::Status:
      station.state = textOf(body, "state");
      break;
    case WatchTopic::Kind::Anchors: {
      std::vector<WatchedAnchor> anchors;
      for (const json& element : arrayOf(body, "anchors")) {
        const json& anchor = objectIn(element);
        anchors.push_back({textOf(anchor, "id"), lengthOf(anchor, "x"), lengthOf(anchor, "y"),
                           optionalText(anchor, "name")});
      }
      takeFrame(body, station);
      station.anchors = std::move(anchors);
      for (const WatchedAnchor& anchor : station.anchors) {
        keyFor(where.station, anchor.id);
        if (anchor.name) {
          station.deviceNames[anchor.id] = *anchor.name;
        } else {
          // An anchor listed without a name loses its old one, so labelOf() goes back to its id.
          station.deviceNames.erase(anchor.id);
        }
      }
      change.kind = WatchChange::Kind::Anchors;
      break;
    }
    case WatchTopic::Kind::Raw: {
      const std::string id = textOf(body, "tag");
      const std::optional<double> x = lengthOf(body, "x");
      const std::optional<double> y = lengthOf(body, "y");
      const std::optional<std::string> name = optionalText(body, "name");
      takeFrame(body, station);
      WatchedTag& tag = tagOf(station, id);
      tag.name = name;
      // Unlike the anchors and device messages, a position without a name clears tag.name but
      // keeps the name used for labels.
      if (name) station.deviceNames[id] = *name;
      change.tag = keyFor(where.station, id);
      // With either coordinate null the tag keeps its last position and time, and the change stays
      // a Station one, though it still carries the tag's key.
      if (x && y) {
        tag.x = x;
        tag.y = y;
        tag.heardMicros = arrivalMicros;
        change.kind = WatchChange::Kind::Raw;
        change.points.push_back({*x, *y});
      }
      break;
    }
    case WatchTopic::Kind::Track: {
      const std::string id = textOf(body, "tag");
      std::vector<WatchChange::Point> points;
      for (const json& element : arrayOf(body, "points")) {
        const json& point = objectIn(element);
        const std::optional<double> x = lengthOf(point, "x");
        const std::optional<double> y = lengthOf(point, "y");
        // Points lacking a coordinate are left out, so of three points with the last unmapped two
        // are kept, and the tag stands at the second.
        if (x && y) points.push_back({*x, *y});
      }
      const std::optional<std::string> name = optionalText(body, "name");
      takeFrame(body, station);
      WatchedTag& tag = tagOf(station, id);
      tag.name = name;
      if (name) station.deviceNames[id] = *name;
      change.tag = keyFor(where.station, id);
      if (!points.empty()) {
        // The last point is read before the vector is moved into the change below.
        tag.x = points.back().x;
        tag.y = points.back().y;
        tag.heardMicros = arrivalMicros;
        change.kind = WatchChange::Kind::Track;
        change.points = std::move(points);
      }
      break;
    }
    case WatchTopic::Kind::Zone: {
      const std::string zone = textOf(body, "zone");
      const std::string event = textOf(body, "event");
      // Refused before tagOf(), which would otherwise create a tag for a message that is then
      // ignored.
      if (event != "enter" && event != "leave")
        throw Malformed("\"event\" is '" + event + "', not enter or leave");
      WatchedTag& tag = tagOf(station, tagIdOfLevel(station, where.id));
      if (event == "enter") {
        tag.zones.insert(zone);
      } else {
        tag.zones.erase(zone);
      }
      keyFor(where.station, tag.id);
      break;
    }
    case WatchTopic::Kind::Device: {
      const std::string id = textOf(body, "device");
      const std::optional<std::string> name = optionalText(body, "name");
      if (name) {
        station.deviceNames[id] = *name;
      } else {
        station.deviceNames.erase(id);
      }
      break;
    }
    case WatchTopic::Kind::Alerts: {
      // The message lists all the active alerts, so it replaces the old list; an empty "active"
      // clears it.
      std::vector<WatchedAlert> alerts;
      for (const json& element : arrayOf(body, "active")) {
        const json& alert = objectIn(element);
        alerts.push_back({textOf(alert, "kind"), textOf(alert, "device"),
                          optionalText(alert, "name"), optionalText(alert, "zone"),
                          textOf(alert, "text")});
      }
      station.alerts = std::move(alerts);
      break;
    }
  }
  if (stationName) station.name = *stationName;
  return change;
}

}  // namespace velk
