#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "core/report/report_pictures.h"

namespace velk::cli {

// Where the desktop application keeps its site frames and floor plans:
// $XDG_CONFIG_HOME/velk/site-frames.json, else ~/.config/velk/site-frames.json.
std::filesystem::path defaultSiteFramesFile();

// The floor plan `velk-cli report --floor-plan IMAGE` draws under its pictures: the PNG picture
// IMAGE, placed where the desktop application placed it for an installation in `sitesFile` (its
// site-frames.json, whose entry's "floorPlan" names IMAGE). The problem in words when IMAGE
// cannot be read, is not a PNG picture, or no installation placed it.
std::variant<ReportFloorPlan, std::string> readReportFloorPlan(
    const std::filesystem::path& image, const std::filesystem::path& sitesFile);

}  // namespace velk::cli
