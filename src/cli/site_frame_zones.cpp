/*
 * Builds the function that gives a zone monitor its zones for each surveyed layout, and the
 * message for site zones given without a site frame.
 */
#include "cli/site_frame_zones.h"

#include "core/zones/site_zones.h"

namespace velk::cli {

ZoneMonitor::ZonesOfLayout siteFrameZones(SiteFrameFile frames, std::vector<Zone> siteZones,
                                          std::function<void(const std::string&)> report) {
  // The frames and zones are moved into the returned function, which may outlive this call. It
  // never changes them, so each survey starts again from the zones as given.
  return [frames = std::move(frames), zones = std::move(siteZones),
          report = std::move(report)](const std::vector<LocatedAnchor>& layout) {
    std::vector<std::string> ids;
    for (const LocatedAnchor& anchor : layout) ids.push_back(anchor.id);
    const SavedSiteFrame* saved = siteFrameFor(frames, ids);
    if (saved == nullptr) {
      std::string list;
      for (const std::string& id : ids) list += (list.empty() ? "" : ", ") + id;
      report("zones: no site frame is kept for the anchors " + list +
             ": the zones, given in the site frame, are not watched in this survey");
      // An empty list rather than unconverted zones, whose coordinates would be read in the wrong
      // frame.
      return std::vector<Zone>{};
    }
    return siteZonesInSurvey(zones, saved->frame.value_or(SiteFrame{}), saved->alignedOn, layout);
  };
}

std::string siteZonesNeedSiteFrame(const std::string& zoneFile) {
  return "--zones " + zoneFile +
         ": zones in the site frame need the site frame: give --site-frame FILE (the desktop "
         "application's site-frames.json), or the zones in the survey frame";
}

}  // namespace velk::cli
