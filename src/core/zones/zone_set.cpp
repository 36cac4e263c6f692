/*
 * Reads and writes zone sets as JSON and tests points against polygons. Parsing checks the
 * document from the outside in, down to each zone and each corner, and the first check that fails
 * ends it with a ZoneFileError, so a caller never receives part of a set. Reading from a file adds
 * the path in front of that text, and saving writes the same shape back.
 */
#include "core/zones/zone_set.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace velk {
namespace {

using Json = nlohmann::json;

// Being [[noreturn]], it lets the code after each check use what was just tested without another
// branch.
[[noreturn]] void refuse(const std::string& why) {
  throw ZoneFileError(why);
}

ZoneCorner cornerOf(const Json& corner, const std::string& where) {
  if (!corner.is_array() || corner.size() != 2 || !corner[0].is_number() || !corner[1].is_number())
    refuse(where + " is not a corner [x_mm, y_mm]");
  const double x = corner[0].get<double>();
  const double y = corner[1].get<double>();
  if (!std::isfinite(x) || !std::isfinite(y)) refuse(where + " is not a finite corner");
  return {x, y};
}

// `names` is shared by the calls for one document, which is how a repeated name is found. The name
// is read first because later messages quote it; until then a zone is told by its place counted
// from one, so index 0 is "zone 1".
Zone zoneOf(const Json& entry, std::size_t index, std::set<std::string>& names) {
  const std::string where = "zone " + std::to_string(index + 1);
  if (!entry.is_object()) refuse(where + " is not an object");
  const auto name = entry.find("name");
  if (name == entry.end() || !name->is_string() || name->get<std::string>().empty())
    refuse(where + " has no name");
  Zone zone;
  zone.name = name->get<std::string>();
  if (!names.insert(zone.name).second) refuse("two zones are named \"" + zone.name + "\"");
  const auto polygon = entry.find("polygon");
  if (polygon == entry.end() || !polygon->is_array())
    refuse("zone \"" + zone.name + "\" has no polygon");
  if (polygon->size() < 3) refuse("zone \"" + zone.name + "\" has fewer than three corners");
  for (std::size_t c = 0; c < polygon->size(); ++c) {
    zone.polygon.push_back(cornerOf(
        (*polygon)[c], "corner " + std::to_string(c + 1) + " of zone \"" + zone.name + "\""));
  }
  if (const auto forbidden = entry.find("forbidden"); forbidden != entry.end()) {
    if (!forbidden->is_boolean())
      refuse("\"forbidden\" of zone \"" + zone.name + "\" is not true or false");
    zone.forbidden = forbidden->get<bool>();
  }
  if (const auto id = entry.find("id"); id != entry.end()) {
    if (!id->is_string() || id->get<std::string>().empty())
      refuse("\"id\" of zone \"" + zone.name + "\" is not a text");
    zone.id = id->get<std::string>();
  }
  return zone;
}

}  // namespace

ZoneSet parseZoneSet(std::string_view json) {
  Json document;
  try {
    document = Json::parse(json);
  } catch (const Json::parse_error& error) {
    refuse(std::string("not JSON: ") + error.what());
  }
  if (!document.is_object()) refuse("not a JSON object with \"frame\" and \"zones\"");
  ZoneSet set;
  const auto frame = document.find("frame");
  if (frame == document.end() || !frame->is_string())
    refuse("\"frame\" must be \"survey\" or \"site\"");
  if (*frame == "survey") {
    set.frame = ZoneFrame::Survey;
  } else if (*frame == "site") {
    set.frame = ZoneFrame::Site;
  } else {
    refuse("\"frame\" must be \"survey\" or \"site\"");
  }
  const auto zones = document.find("zones");
  if (zones == document.end() || !zones->is_array()) refuse("\"zones\" must be a list");
  std::set<std::string> names;
  std::set<std::string> identities;
  for (std::size_t i = 0; i < zones->size(); ++i) {
    set.zones.push_back(zoneOf((*zones)[i], i, names));
    // Unique names are not enough: a zone named "z1" without an id clashes with another zone whose
    // id is "z1", as trackers key their state by this identity.
    if (!identities.insert(zoneIdentity(set.zones.back())).second)
      refuse("two zones have the id \"" + zoneIdentity(set.zones.back()) + "\"");
  }
  return set;
}

ZoneSet readZoneFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ZoneFileError(path.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  try {
    return parseZoneSet(text.str());
  } catch (const ZoneFileError& error) {
    throw ZoneFileError(path.string() + ": " + error.what());
  }
}

std::string zoneSetJson(const ZoneSet& zones) {
  Json document;
  document["frame"] = zones.frame == ZoneFrame::Site ? "site" : "survey";
  // Made an array up front, so that a set without zones is written as [], which parseZoneSet
  // accepts.
  document["zones"] = Json::array();
  for (const Zone& zone : zones.zones) {
    Json entry;
    entry["name"] = zone.name;
    entry["polygon"] = Json::array();
    for (const ZoneCorner& corner : zone.polygon) entry["polygon"].push_back({corner.x, corner.y});
    entry["forbidden"] = zone.forbidden;
    // An empty id is left out, since zoneOf refuses one when the text is read back.
    if (!zone.id.empty()) entry["id"] = zone.id;
    document["zones"].push_back(entry);
  }
  return document.dump(2) + "\n";
}

bool polygonContains(const std::vector<ZoneCorner>& polygon, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const ZoneCorner& a = polygon[i];
    const ZoneCorner& b = polygon[j];
    // Counts the edges that a ray from the point towards greater x crosses; an odd count means
    // inside. In the square (0,0), (1000,0), (1000,1000), (0,1000), the point (500,500) crosses
    // only the edge at x = 1000, so it is inside. The first test also skips level edges, which
    // keeps the divisor from being zero.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

}  // namespace velk
