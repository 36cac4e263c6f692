#pragma once

#include <optional>
#include <set>
#include <string>

namespace velk {

// What the operator last looked at, kept in the settings across restarts: the page, the map's
// zoom, the trail's length and whether the zones' panel was open. An option given on the command
// line (--open, --trail) wins.

// "home", "map", "matrix" or "devices"; "home" when none was kept or the kept one is unknown.
std::string rememberedPage();
void rememberPage(const std::string& page);

std::optional<int> rememberedTrailSeconds();
void rememberTrailSeconds(int seconds);

// The map's zoom: the scale and the site point at the middle. None: it follows what there is
// to show (as after "fit").
struct MapZoom {
  double pixelsPerMm = 0.1;
  double centreX = 0.0;
  double centreY = 0.0;
  bool operator==(const MapZoom&) const = default;
};
std::optional<MapZoom> rememberedMapZoom();
void rememberMapZoom(const std::optional<MapZoom>& zoom);

// The tags whose trails the map draws (the map's trail filter); empty: every tag's.
std::set<std::string> rememberedTrailFilter();
void rememberTrailFilter(const std::set<std::string>& tags);

// Whether the zones' panel was open beside the map (its events list in view).
bool rememberedZonesPanel();
void rememberZonesPanel(bool shown);

}  // namespace velk
