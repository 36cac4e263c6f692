#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/map/site_settings.h"
#include "app/runtime/json_list_file.h"
#include "core/runtime/diagnostics.h"
#include "core/zones/zone_set.h"

namespace velk {

// The site settings of every installation this user has aligned, kept in one small JSON file and
// keyed by the set of the installation's anchor ids (their order in a survey does not matter):
//
//   {"sites": [{"anchors": ["A1", "B2", "C3"], "mirrored": true, "rotationDegrees": 90,
//               "offsetX": 1200, "offsetY": 0,
//               "floorPlan": {"image": "/home/me/hall.png", "mmPerPixel": 20,
//                             "originX": 35, "originY": 610},
//               "zones": [{"name": "bay 1", "polygon": [[0, 0], [2000, 0], [2000, 1500]]}]}]}
//
// The zones are the installation's, in the site frame, as drawn on the map.
// Lengths in millimetres. A file that cannot be read is reported and set aside as FILE.bad on the
// next save, so what it held is not lost.
class SiteFrameStore {
 public:
  SiteFrameStore(QString file, DiagnosticOutput& diagnostics);

  // site-frames.json in the user's configuration directory for this application.
  static QString defaultFile();

  std::optional<SiteSettings> find(const std::vector<std::string>& anchorIds) const;
  // Saves at once; returns false (with a diagnostic line) when the file cannot be written.
  bool save(const std::vector<std::string>& anchorIds, const SiteSettings& settings);
  // The installation's zones (site frame); none saved: empty.
  std::vector<Zone> findZones(const std::vector<std::string>& anchorIds) const;
  // Saves the installation's zones at once, beside its site settings (when none were saved, the
  // installation keeps none: its positions stay in the survey's frame).
  bool saveZones(const std::vector<std::string>& anchorIds, std::vector<Zone> zones);

  const QString& file() const { return file_; }

 private:
  struct Entry {
    std::vector<std::string> anchors;      // sorted, no repeats
    std::optional<SiteSettings> settings;  // none: zones drawn, the layout never aligned
    std::vector<Zone> zones;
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
