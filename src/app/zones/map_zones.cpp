/*
 * Keeps the map's zones as one set, stored in either the survey or the site frame, and edits them
 * by name. An edit first checks its arguments, then brings the set into the site frame, changes it
 * and calls notifyEdit(). A refused edit therefore leaves both the zones and their frame as they
 * were. New ids come from a counter that show() moves past the numbered ids it reads.
 */
#include "app/zones/map_zones.h"

#include <algorithm>
#include <utility>

namespace velk {
namespace {

constexpr std::size_t kMinCorners = 3;

}  // namespace

void MapZones::show(ZoneSet zones) {
  zones_ = std::move(zones);
  // An id of "z" and one to seven digits counts as given here: after "z12" the counter is at least
  // 12, so add() goes on from "z13" or later. The length limit keeps the number within what stoi
  // can return as an int.
  for (Zone& zone : zones_.zones) {
    if (zone.id.empty()) zone.id = zone.name;
    // Ids given here before (saved, read back) are not given again.
    if (zone.id.size() > 1 && zone.id[0] == 'z' &&
        zone.id.find_first_not_of("0123456789", 1) == std::string::npos && zone.id.size() < 9)
      lastIdNumber_ = std::max(lastIdNumber_, std::stoi(zone.id.substr(1)));
  }
  notifyListeners();
}

// Returns a copy, converted if need be; the stored set keeps its frame.
std::vector<Zone> MapZones::inSite(const SiteFrame& frame) const {
  return zones_.frame == ZoneFrame::Site ? zones_.zones : zonesToSite(zones_.zones, frame);
}

std::vector<Zone> MapZones::inSurvey(const SiteFrame& frame) const {
  return zones_.frame == ZoneFrame::Survey ? zones_.zones : zonesToSurvey(zones_.zones, frame);
}

// Finds the first zone with exactly this name. The pointer leads into zones_, so it must not be
// used after an edit has added, removed or converted zones.
const Zone* MapZones::find(const std::string& name) const {
  const auto found = std::find_if(zones_.zones.begin(), zones_.zones.end(),
                                  [&](const Zone& zone) { return zone.name == name; });
  return found == zones_.zones.end() ? nullptr : &*found;
}

void MapZones::toSiteFrame(const SiteFrame& frame) {
  if (zones_.frame == ZoneFrame::Site) return;
  zones_ = ZoneSet{ZoneFrame::Site, zonesToSite(std::move(zones_.zones), frame)};
}

// edited_ is true only while this notification runs, which sets an edit apart from a set loaded by
// show().
void MapZones::notifyEdit() {
  edited_ = true;
  notifyListeners();
  edited_ = false;
}

std::optional<std::string> MapZones::add(std::vector<ZoneCorner> siteCorners,
                                         const SiteFrame& frame) {
  // Corners clicked twice in one place add nothing to the outline.
  siteCorners.erase(std::unique(siteCorners.begin(), siteCorners.end()), siteCorners.end());
  // An outline closed by hand loses its repeated end: A B C A becomes A B C. A B B A shrinks to A
  // B A above and to A B here, too few for a zone.
  while (siteCorners.size() > 1 && siteCorners.front() == siteCorners.back())
    siteCorners.pop_back();
  if (siteCorners.size() < kMinCorners) return std::nullopt;
  toSiteFrame(frame);
  std::string name;
  // Takes the lowest free number: with "zone 1" and "zone 3" present the new one is "zone 2".
  for (int n = 1;; ++n) {
    name = "zone " + std::to_string(n);
    if (find(name) == nullptr) break;
  }
  std::string id;
  // The counter only goes up, so removing a zone does not free its id. The search covers ids that
  // show() did not count, such as one with eight digits.
  do {
    id = "z" + std::to_string(++lastIdNumber_);
  } while (std::any_of(zones_.zones.begin(), zones_.zones.end(),
                       [&](const Zone& zone) { return zone.id == id; }));
  zones_.zones.push_back(Zone{name, std::move(siteCorners), false, id});
  notifyEdit();
  return name;
}

bool MapZones::move(const std::string& name, double dx, double dy, const SiteFrame& frame) {
  if (find(name) == nullptr) return false;
  toSiteFrame(frame);
  // There is no break after a match: show() accepts repeated names, and every zone of that name
  // moves.
  for (Zone& zone : zones_.zones) {
    if (zone.name != name) continue;
    for (ZoneCorner& corner : zone.polygon) corner = {corner.x + dx, corner.y + dy};
  }
  notifyEdit();
  return true;
}

// Here nullopt means success, also when nothing had to change, and a string says why the name was
// refused. In add() nullopt is the refusal.
std::optional<std::string> MapZones::rename(const std::string& name, const std::string& newName,
                                            const SiteFrame& frame) {
  if (find(name) == nullptr) return "There is no zone \"" + name + "\".";
  const auto first = newName.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string("A zone needs a name.");
  // For two spaces, "Dock" and a tab, the first kept index is 2 and the last is 5, so 4 characters
  // remain.
  const std::string trimmed = newName.substr(first, newName.find_last_not_of(" \t") - first + 1);
  // Has to come before the search for a clash, which would find this very zone.
  if (trimmed == name) return std::nullopt;
  if (find(trimmed) != nullptr) return "Another zone is named \"" + trimmed + "\".";
  toSiteFrame(frame);
  for (Zone& zone : zones_.zones) {
    if (zone.name == name) zone.name = trimmed;
  }
  notifyEdit();
  return std::nullopt;
}

bool MapZones::setForbidden(const std::string& name, bool forbidden, const SiteFrame& frame) {
  const Zone* zone = find(name);
  if (zone == nullptr) return false;
  // Nothing to change counts as success, without a notification or a change of frame.
  if (zone->forbidden == forbidden) return true;
  toSiteFrame(frame);
  // Looks the name up again because toSiteFrame() may have replaced the vector that `zone` points
  // into.
  for (Zone& each : zones_.zones) {
    if (each.name == name) each.forbidden = forbidden;
  }
  notifyEdit();
  return true;
}

bool MapZones::remove(const std::string& name, const SiteFrame& frame) {
  if (find(name) == nullptr) return false;
  toSiteFrame(frame);
  std::erase_if(zones_.zones, [&](const Zone& zone) { return zone.name == name; });
  notifyEdit();
  return true;
}

}  // namespace velk
