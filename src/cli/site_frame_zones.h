#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/site/site_frame_file.h"
#include "core/zones/zone_monitor.h"
#include "core/zones/zone_set.h"

namespace velk::cli {

// The zones of a zone file kept in the site frame (--zones with --site-frame), for each survey:
// taken into the survey's frame by the site frame kept for its anchors, in the handedness the
// site was aligned in (see siteZonesInSurvey), as the live output's site positions are. A survey
// whose anchors no frame is kept for watches none, which is said to `report` in one line.
ZoneMonitor::ZonesOfLayout siteFrameZones(SiteFrameFile frames, std::vector<Zone> siteZones,
                                          std::function<void(const std::string&)> report);

// Why zones in the site frame cannot be watched without --site-frame, in one line.
std::string siteZonesNeedSiteFrame(const std::string& zoneFile);

}  // namespace velk::cli
