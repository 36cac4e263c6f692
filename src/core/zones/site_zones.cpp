/*
 * Moves zone polygons between the survey's frame and the site frame, changing corners alone, so
 * that names, ids and the forbidden flag come through as they were.
 */
#include "core/zones/site_zones.h"

#include <utility>

#include "core/site/site_handedness.h"

namespace velk {
namespace {

// Every corner of `zones` carried by `convert`, a point of one frame to the other.
template <typename Convert>
std::vector<Zone> withCornersMoved(std::vector<Zone> zones, Convert convert) {
  for (Zone& zone : zones) {
    for (ZoneCorner& corner : zone.polygon) {
      const Point2 moved = convert(corner.x, corner.y);
      corner = {moved.x, moved.y};
    }
  }
  return zones;
}

}  // namespace

std::vector<Zone> zonesToSite(std::vector<Zone> zones, const SiteFrame& frame) {
  return withCornersMoved(std::move(zones),
                          [&frame](double x, double y) { return frame.toSite(x, y); });
}

std::vector<Zone> zonesToSurvey(std::vector<Zone> zones, const SiteFrame& frame) {
  return withCornersMoved(std::move(zones),
                          [&frame](double x, double y) { return frame.toSurvey(x, y); });
}

std::vector<Zone> siteZonesInSurvey(std::vector<Zone> siteZones, const SiteFrame& saved,
                                    const std::vector<LocatedAnchor>& alignedOn,
                                    const std::vector<LocatedAnchor>& surveyed) {
  // With no kept layout there is nothing to hold the survey's handedness against, so the saved
  // frame is used as it is; otherwise the frame that holdSiteFrame returns takes the corners back.
  const SiteFrame frame =
      alignedOn.empty() ? saved : holdSiteFrame(saved, alignedOn, surveyed).frame;
  return zonesToSurvey(std::move(siteZones), frame);
}

}  // namespace velk
