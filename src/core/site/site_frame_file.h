#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/located_anchor.h"
#include "core/site/site_frame.h"

namespace velk {

// The picture of the room the desktop application draws under the map: image pixel (u, v), y
// down, lies at site ((u - originX) mmPerPixel, (originY - v) mmPerPixel).
struct SavedFloorPlan {
  std::string image;  // the picture's file, as the application was given it
  double mmPerPixel = 10.0;
  double originX = 0.0;
  double originY = 0.0;
};

// A site frame kept for an installation, as the desktop application saves it: how the layout is
// aligned in the room and the layout (in its survey's frame) it was aligned on, and the room's
// picture where one was placed.
struct SavedSiteFrame {
  std::vector<std::string> anchors;  // the installation's anchor ids, sorted; empty: any layout
  // None: zones were drawn over the layout, which was never aligned (positions stay in the
  // survey's frame unless a survey comes out mirrored).
  std::optional<SiteFrame> frame;
  std::vector<LocatedAnchor> alignedOn;  // empty: not kept (files written before it was)
  std::optional<SavedFloorPlan> floorPlan;
};

struct SiteFrameFile {
  std::vector<SavedSiteFrame> sites;
  int skipped = 0;  // entries without anchors, rotation or offset, left out as the app does
};

class SiteFrameFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the desktop application's site-frames.json ({"sites": [{"anchors": [...], "mirrored":
// false, "rotationDegrees": 90, "offsetX": 1200, "offsetY": 0, "surveyedAnchors": [{"id": "A1",
// "x": 0, "y": 0}, ...]}, ...]}), or a single frame in the form of one entry, whose "anchors" may
// be left out to apply it to any layout; "floorPlan": {"image", "mmPerPixel", "originX",
// "originY"} is kept where all four are there (mmPerPixel above 0). Other keys (zones) are
// passed over. Throws
// SiteFrameFileError when it is not such a file or holds no usable entry.
SiteFrameFile parseSiteFrames(std::string_view json);
// The same from a file; the error names the file.
SiteFrameFile readSiteFrameFile(const std::filesystem::path& path);

// The entry for the installation of these anchors (their order does not matter): the one kept
// for exactly this set, else one that applies to any layout; none otherwise.
const SavedSiteFrame* siteFrameFor(const SiteFrameFile& file, std::vector<std::string> anchorIds);

}  // namespace velk
