#include "app/playback/installation_zones.h"

#include "app/zones/map_zones.h"
#include "core/site/site_handedness.h"

namespace velk {

InstallationZones::InstallationZones(const QString& siteFramesFile, std::optional<ZoneSet> zoneFile,
                                     DiagnosticOutput& diagnostics)
    : store_(siteFramesFile, diagnostics), zoneFile_(std::move(zoneFile)) {}

std::vector<Zone> InstallationZones::inSurveyOf(const std::vector<LocatedAnchor>& layout) const {
  std::vector<std::string> ids;
  for (const LocatedAnchor& anchor : layout) ids.push_back(anchor.id);
  if (zoneFile_ && zoneFile_->frame == ZoneFrame::Survey) return zoneFile_->zones;
  SiteFrame frame = store_.find(ids).value_or(SiteSettings{}).frame;
  const std::vector<LocatedAnchor> alignedOn = store_.findAlignedOn(ids);
  // A survey may come out as the mirror image of the one the site was aligned on: the zones
  // stand over the same anchors either way.
  if (!alignedOn.empty()) frame = holdSiteFrame(frame, alignedOn, layout).frame;
  return zonesToSurvey(zoneFile_ ? zoneFile_->zones : store_.findZones(ids), frame);
}

}  // namespace velk
