#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/map/site_settings.h"
#include "app/runtime/json_list_file.h"
#include "core/model/output_events.h"
#include "core/runtime/diagnostics.h"
#include "core/site/installation_heights.h"
#include "core/zones/zone_set.h"

namespace velk {

// The site settings of every installation this user has aligned, kept in one small JSON file and
// keyed by the set of the installation's anchor ids (their order in a survey does not matter):
//
//   {"sites": [{"anchors": ["A1", "B2", "C3"], "mirrored": true, "rotationDegrees": 90,
//               "offsetX": 1200, "offsetY": 0,
//               "floorPlan": {"image": "/home/me/hall.png", "mmPerPixel": 20,
//                             "originX": 35, "originY": 610},
//               "zones": [{"name": "bay 1", "polygon": [[0, 0], [2000, 0], [2000, 1500]]}],
//               "surveyedAnchors": [{"id": "A1", "x": 0, "y": 0}, {"id": "B2", "x": 4000,
//                                    "y": 0}, {"id": "C3", "x": 0, "y": 3000}],
//               "heights": {"anchor_height_mm": 2500, "anchors": {"B2": 2450},
//                           "tag_height_mm": 1000}}]}
//
// The zones are the installation's, in the site frame, as drawn on the map. The surveyed anchors
// are the layout (in its survey's frame) the site frame was aligned on, or the zones drawn over:
// a later survey that comes out as its mirror image is told by them. Files written before they
// were kept have none. The heights are the installation's devices' (in the heights file's own
// form, as `velk --heights` takes it): its anchors' mounting heights, its tags' carrying heights.
// Lengths in millimetres. A file that cannot be read is reported and set aside as FILE.bad on the
// next save, so what it held is not lost.
class SiteFrameStore {
 public:
  SiteFrameStore(QString file, DiagnosticOutput& diagnostics);

  // site-frames.json in the user's configuration directory for this application.
  static QString defaultFile();

  std::optional<SiteSettings> find(const std::vector<std::string>& anchorIds) const;
  // Saves at once; returns false (with a diagnostic line) when the file cannot be written.
  // `alignedOn`, when given, is the layout the settings were aligned on (it replaces the one
  // kept).
  bool save(const std::vector<std::string>& anchorIds, const SiteSettings& settings,
            std::vector<LocatedAnchor> alignedOn = {});
  // The layout the installation's site frame (or its zones) was aligned on; empty when none was
  // kept.
  std::vector<LocatedAnchor> findAlignedOn(const std::vector<std::string>& anchorIds) const;
  // Keeps `layout` as what its installation was aligned on (an entry of an older file, or
  // zones drawn before any alignment), saved at once.
  bool saveAlignedOn(const std::vector<LocatedAnchor>& layout);
  // The installation's zones (site frame); none saved: empty.
  std::vector<Zone> findZones(const std::vector<std::string>& anchorIds) const;
  // Saves the installation's zones at once, beside its site settings (when none were saved, the
  // installation keeps none: its positions stay in the survey's frame).
  bool saveZones(const std::vector<std::string>& anchorIds, std::vector<Zone> zones);

  // The installation's devices' heights; none saved: empty.
  InstallationHeights findHeights(const std::vector<std::string>& anchorIds) const;
  // Saves them at once, beside its site settings.
  bool saveHeights(const std::vector<std::string>& anchorIds, const InstallationHeights& heights);

  const QString& file() const { return file_; }

 private:
  struct Entry {
    std::vector<std::string> anchors;      // sorted, no repeats
    std::optional<SiteSettings> settings;  // none: zones drawn, the layout never aligned
    std::vector<Zone> zones;
    std::vector<LocatedAnchor> alignedOn;  // survey's frame; empty: not kept
    InstallationHeights heights;
  };
  void load();
  Entry& entryFor(const std::vector<std::string>& key);
  bool write();

  QString file_;
  DiagnosticOutput& diagnostics_;
  std::vector<Entry> entries_;
  JsonListFile store_;
};

// The key of an anchor set: its ids sorted, each once.
std::vector<std::string> anchorSetKey(std::vector<std::string> anchorIds);

}  // namespace velk
