#pragma once

#include <cstdint>
#include <string>

#include "core/report/png_image.h"
#include "core/report/track_report.h"

namespace velk {

// Where the report's diagrams put the floor: whole metres round what they draw (the heatmap's
// cells, the paths, the zones), at most 50 pixels a metre and 1600 pixels along the longer side,
// inside a margin of 30 pixels.
struct ReportFloor {
  double minX = 0.0, minY = 0.0, maxX = 1000.0, maxY = 1000.0;  // millimetres
  double pxPerMm = 0.05;
  int width = 0;
  int height = 0;

  // A point of the report's frame as a pixel of the pictures (y grows downwards there).
  double px(double x) const { return kMarginPx + (x - minX) * pxPerMm; }
  double py(double y) const { return kMarginPx + (maxY - y) * pxPerMm; }

  static constexpr int kMarginPx = 30;
};
// The room's picture under the diagrams, placed in the report's frame (the site frame) as the
// desktop application places it under the map: image pixel (u, v), y down, lies at
// ((u - originX) mmPerPixel, (originY - v) mmPerPixel).
struct ReportFloorPlan {
  RgbImage image{1, 1, 0xFFFFFF};
  std::string png;  // the picture's file, for the SVG to carry
  double mmPerPixel = 10.0;
  double originX = 0.0;
  double originY = 0.0;
};

// With a floor plan, the floor takes in the whole plan too.
ReportFloor reportFloor(const TrackReport& report, const ReportFloorPlan* plan = nullptr);

// The colour (0xRRGGBB) the heatmap gives a cell where tags spent `micros`: the cell's share of
// the busiest cell's time, on a square-root scale, from dark blue to yellow.
std::uint32_t heatCellColour(std::int64_t micros, const HeatGrid& heat);

// The report's two diagrams of the floor, each as SVG (drawn by hand, with labels) and as a
// picture for PNG (the same drawing without text): a metre grid, the zones' outlines, and
//  - the heatmap: each cell of the grid coloured by the time tags spent in it, from dark blue
//    (little) to yellow (most), on a square-root scale so that a busy spot does not wash out
//    the rest;
//  - the spaghetti diagram: each tag's path in a colour of its own.
// x grows to the right and y upwards, as on the desktop map. Over a floor plan (drawn faint, as
// the map draws it) the heatmap's cells let it show through.
std::string heatmapSvg(const TrackReport& report, const ReportFloorPlan* plan = nullptr);
RgbImage heatmapImage(const TrackReport& report, const ReportFloorPlan* plan = nullptr);
std::string spaghettiSvg(const TrackReport& report, const ReportFloorPlan* plan = nullptr);
RgbImage spaghettiImage(const TrackReport& report, const ReportFloorPlan* plan = nullptr);

}  // namespace velk
