#pragma once

#include <string>

#include "cli/png_image.h"
#include "core/report/track_report.h"

namespace velk::cli {

// The report's two diagrams of the floor, each as SVG (drawn by hand, with labels) and as a
// picture for PNG (the same drawing without text): a metre grid, the zones' outlines, and
//  - the heatmap: each cell of the grid coloured by the time tags spent in it, from dark blue
//    (little) to yellow (most), on a square-root scale so that a busy spot does not wash out
//    the rest;
//  - the spaghetti diagram: each tag's path in a colour of its own.
// x grows to the right and y upwards, as on the desktop map.
std::string heatmapSvg(const TrackReport& report);
RgbImage heatmapImage(const TrackReport& report);
std::string spaghettiSvg(const TrackReport& report);
RgbImage spaghettiImage(const TrackReport& report);

}  // namespace velk::cli
