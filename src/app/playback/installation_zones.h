#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "app/map/site_frame_store.h"
#include "core/model/located_anchor.h"
#include "core/runtime/diagnostics.h"
#include "core/zones/zone_set.h"

namespace velk {

// The zones a live session would watch once a survey has located these anchors, for a recording
// processed afterwards: those of the zone file given, else those saved with the installation of
// this anchor set. Zones kept in the site frame are taken into the survey's frame by the
// installation's saved frame, held to the handedness the site was aligned in, as the live map
// does when the same anchors are surveyed again.
class InstallationZones {
 public:
  InstallationZones(const QString& siteFramesFile, std::optional<ZoneSet> zoneFile,
                    DiagnosticOutput& diagnostics);

  // The zones in the frame of the survey that found `layout`; none when the installation has
  // none.
  std::vector<Zone> inSurveyOf(const std::vector<LocatedAnchor>& layout) const;

 private:
  SiteFrameStore store_;
  std::optional<ZoneSet> zoneFile_;
};

}  // namespace velk
