#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// The frame a zone's corners are given in: the survey's (as the table's positions) or the site
// frame the operator aligned the layout with.
enum class ZoneFrame { Survey, Site };

struct ZoneCorner {
  double x = 0.0;  // millimetres
  double y = 0.0;
  bool operator==(const ZoneCorner&) const = default;
};

// A named area of the floor. A forbidden zone raises an alert when a tag enters it.
struct Zone {
  std::string name;
  std::vector<ZoneCorner> polygon;  // at least three corners, closed implicitly
  bool forbidden = false;
  // What the zone is, through renaming, reshaping and moving: its crossings and the time spent
  // in it follow the id. Empty (zones written before ids were kept): the name is its identity.
  std::string id;
  bool operator==(const Zone&) const = default;
};

// The zone's id, or its name when it has none.
inline const std::string& zoneIdentity(const Zone& zone) {
  return zone.id.empty() ? zone.name : zone.id;
}

struct ZoneSet {
  ZoneFrame frame = ZoneFrame::Survey;
  std::vector<Zone> zones;
  bool operator==(const ZoneSet&) const = default;
};

// A zone file that cannot be used; the text says where and why, in one line.
class ZoneFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the zones' JSON: {"frame": "survey" | "site", "zones": [{"name": "...", "polygon":
// [[x_mm, y_mm], ...], "forbidden": false, "id": "z1"}]} ("forbidden" and "id" may be left out).
// Names are unique and not empty, and so are the zones' identities (the id, else the name); a
// polygon has at least three corners of finite numbers. Throws ZoneFileError.
ZoneSet parseZoneSet(std::string_view json);
// The same from a file; the error names the file. Throws ZoneFileError.
ZoneSet readZoneFile(const std::filesystem::path& path);
// The zones as that JSON, for saving.
std::string zoneSetJson(const ZoneSet& zones);

// Whether (x, y) lies inside the polygon (even-odd rule; a point on an edge may go either way).
bool polygonContains(const std::vector<ZoneCorner>& polygon, double x, double y);

}  // namespace velk
