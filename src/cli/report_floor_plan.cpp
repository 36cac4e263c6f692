/*
 * Locates the site frames file and loads a placed floor plan for the report. The placement is
 * looked up by image path first, and the picture is read and decoded only once one is found.
 * Problems are returned as text, which the caller puts behind the option's name.
 */
#include "cli/report_floor_plan.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/export/output_paths.h"
#include "core/site/site_frame_file.h"

namespace velk::cli {

std::filesystem::path defaultSiteFramesFile() {
  // A variable that is set but empty counts as unset. Without HOME the path starts at the current
  // directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
    return std::filesystem::path(config) / "velk" / "site-frames.json";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".config" / "velk" /
         "site-frames.json";
}

std::variant<ReportFloorPlan, std::string> readReportFloorPlan(
    const std::filesystem::path& image, const std::filesystem::path& sitesFile) {
  SiteFrameFile sites;
  try {
    sites = readSiteFrameFile(sitesFile);
  } catch (const SiteFrameFileError& error) {
    return std::string("the floor plan's placement: ") + error.what() +
           " (give the desktop application's site-frames.json with --site-frame)";
  }
  const SavedFloorPlan* placed = nullptr;
  // The first match wins: an image placed for two installations gets the placement of the one
  // listed first.
  for (const SavedSiteFrame& site : sites.sites) {
    if (site.floorPlan && samePath(site.floorPlan->image, image)) {
      // Points into `sites`, which therefore has to outlive the copies made at the end.
      placed = &*site.floorPlan;
      break;
    }
  }
  if (placed == nullptr) {
    return image.string() + " is the floor plan of no installation in " + sitesFile.string() +
           " (place it under the map with the site frame panel first)";
  }
  std::ifstream in(image, std::ios::binary);
  if (!in) return image.string() + ": cannot be read";
  ReportFloorPlan plan;
  plan.png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  try {
    plan.image = decodePng(std::vector<std::uint8_t>(plan.png.begin(), plan.png.end()));
  } catch (const std::exception& error) {
    return image.string() + ": " + error.what() + "; the report draws PNG floor plans only";
  }
  plan.mmPerPixel = placed->mmPerPixel;
  plan.originX = placed->originX;
  plan.originY = placed->originY;
  return plan;
}

}  // namespace velk::cli
