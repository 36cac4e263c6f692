#include "app/playback/installation_zones.h"

#include "core/zones/site_zones.h"

namespace velk {

InstallationZones::InstallationZones(const QString& siteFramesFile, std::optional<ZoneSet> zoneFile,
                                     DiagnosticOutput& diagnostics)
    : store_(siteFramesFile, diagnostics), zoneFile_(std::move(zoneFile)) {}

std::vector<Zone> InstallationZones::inSurveyOf(const std::vector<LocatedAnchor>& layout) const {
  std::vector<std::string> ids;
  for (const LocatedAnchor& anchor : layout) ids.push_back(anchor.id);
  if (zoneFile_ && zoneFile_->frame == ZoneFrame::Survey) return zoneFile_->zones;
  // A survey may come out as the mirror image of the one the site was aligned on: the zones
  // stand over the same anchors either way.
  return siteZonesInSurvey(zoneFile_ ? zoneFile_->zones : store_.findZones(ids),
                           store_.find(ids).value_or(SiteSettings{}).frame,
                           store_.findAlignedOn(ids), layout);
}

}  // namespace velk
