#pragma once

#include <vector>

#include "core/model/located_anchor.h"
#include "core/site/site_frame.h"
#include "core/zones/zone_set.h"

namespace velk {

// The zones' corners taken from one frame into the other.
std::vector<Zone> zonesToSite(std::vector<Zone> zones, const SiteFrame& frame);
std::vector<Zone> zonesToSurvey(std::vector<Zone> zones, const SiteFrame& frame);

// Zones kept in the site frame, in the frame of the survey that found `surveyed`: taken back
// through the installation's saved frame, held to the handedness of the layout it was aligned on
// (`alignedOn`, when kept; see holdSiteFrame), so that a survey that came out as the mirror
// image of that layout still has the zones over the same anchors.
std::vector<Zone> siteZonesInSurvey(std::vector<Zone> siteZones, const SiteFrame& saved,
                                    const std::vector<LocatedAnchor>& alignedOn,
                                    const std::vector<LocatedAnchor>& surveyed);

}  // namespace velk
