#pragma once

#include <optional>
#include <string>

#include "core/site/site_frame.h"

namespace velk {

// A picture of the room drawn under the map. `originX`, `originY` are the picture's pixel (from
// its top-left corner, y down) where the site's origin lies; one pixel spans `mmPerPixel`.
struct FloorPlan {
  std::string imageFile;
  double mmPerPixel = 10.0;
  double originX = 0.0;
  double originY = 0.0;
  bool operator==(const FloorPlan&) const = default;
};

// What the operator set for one installation: how its layout sits in the room, and the room's
// picture if any.
struct SiteSettings {
  SiteFrame frame;
  std::optional<FloorPlan> floorPlan;
};

inline bool operator==(const SiteSettings& a, const SiteSettings& b) {
  return a.frame.mirrored == b.frame.mirrored &&
         a.frame.rotationRadians == b.frame.rotationRadians && a.frame.offsetX == b.frame.offsetX &&
         a.frame.offsetY == b.frame.offsetY && a.floorPlan == b.floorPlan;
}

}  // namespace velk
