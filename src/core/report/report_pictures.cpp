/*
 * Draws a track report as a heatmap and as a spaghetti diagram, each both as SVG text and as an
 * RGB image. Every picture starts from reportFloor, which fixes the extent, scale and size from
 * the report and the optional floor plan; millimetres then go through floor.px and floor.py, so
 * both forms of a diagram line up. Background, plan and grid are laid first, and later layers
 * cover earlier ones: zones go over the heat cells but under the paths. No state is kept between
 * calls.
 */
#include "core/report/report_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace velk {
namespace {

constexpr int kMarginPx = ReportFloor::kMarginPx;
// Caps the scale of small floors at 20 mm per pixel.
constexpr double kMostPixelsPerMetre = 50.0;
// The longer side without its margins. At 50 pixels per metre it is reached at 32 m; larger floors
// are scaled down to fit it.
constexpr double kLongestSidePx = 1600.0;
constexpr std::uint32_t kBackground = 0xFFFFFF;
constexpr std::uint32_t kGrid = 0xE4E4E4;
constexpr std::uint32_t kZoneOutline = 0x404040;

// Colours told apart easily, one per tag in order of appearance.
constexpr std::array<std::uint32_t, 10> kTagColours = {0x1F77B4, 0xD62728, 0x2CA02C, 0xFF7F0E,
                                                       0x9467BD, 0x8C564B, 0xE377C2, 0x17BECF,
                                                       0xBCBD22, 0x7F7F7F};

// The heat scale's stops, dark blue to yellow.
constexpr std::array<std::uint32_t, 5> kHeatStops = {0x30123B, 0x2E6FB7, 0x1FA187, 0x9FD33A,
                                                     0xFDE725};

// Mixes channel by channel: t = 0 gives a, t = 1 gives b. t must stay within 0 to 1, or a channel
// could spill into its neighbour.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, double t) {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double ca = (a >> shift) & 0xFF;
    const double cb = (b >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

std::uint32_t heatColour(double share) {
  // Five stops make four segments: a share of 0.6 becomes 2.4, which is 0.4 of the way from stop 2
  // to stop 3.
  const double at = std::clamp(share, 0.0, 1.0) * (kHeatStops.size() - 1);
  const auto low = static_cast<std::size_t>(std::floor(at));
  // A share of 1 lands exactly on the last stop, which has no successor to blend with.
  if (low + 1 >= kHeatStops.size()) return kHeatStops.back();
  return blend(kHeatStops[low], kHeatStops[low + 1], at - static_cast<double>(low));
}

std::string hex(std::uint32_t colour) {
  // Room for '#', six digits and the terminator; the mask below keeps the number to six digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
  return text;
}

// One decimal is a tenth of a pixel, plenty for coordinates but too coarse for some other values:
// 0.75 would come out as 0.8.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Each input character is looked at once, so the ampersands written here are not escaped again.
// Apostrophes pass unchanged, which suits the double-quoted attributes used in this SVG.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for every three bytes begun: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The step through unsigned char matters where char is signed: a byte of 0x80 or more would
    // sign-extend, and its extra ones would overwrite other bytes of the group.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 0x3F];
    out += kDigits[(group >> 12) & 0x3F];
    // Padding stands in for the missing bytes of the last group: one byte left gives two digits
    // and "==", two give three digits and "=". The single byte "M" becomes "TQ==".
    out += left > 1 ? kDigits[(group >> 6) & 0x3F] : '=';
    out += left > 2 ? kDigits[group & 0x3F] : '=';
  }
  return out;
}

// The floor plan's corners in the site frame (millimetres): left, bottom, right, top.
std::array<double, 4> planRect(const ReportFloorPlan& plan) {
  // The plan's pixel (originX, originY) lies at the site's zero point. Pixel rows run down while
  // site y runs up, so the height is subtracted for the bottom edge. A 400 x 300 picture with
  // origin (100, 250) at 10 mm per pixel covers x from -1000 to 3000 and y from -500 to 2500.
  return {-plan.originX * plan.mmPerPixel, (plan.originY - plan.image.height) * plan.mmPerPixel,
          (plan.image.width - plan.originX) * plan.mmPerPixel, plan.originY * plan.mmPerPixel};
}

// The floor plan is drawn faint, as the map draws it, so that what lies over it reads.
constexpr double kPlanOpacity = 0.6;
// Over a floor plan the heatmap's cells let it show through (the SVG says 0.75 too).
constexpr double kCellOpacityOverPlan = 0.75;

// Returns an unfinished document: the caller adds its own layers and must append the closing svg
// tag.
std::string svgStart(const ReportFloor& floor, const std::string& title,
                     const ReportFloorPlan* plan) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(floor.width) + "\" height=\"" + std::to_string(floor.height) +
                    "\" viewBox=\"0 0 " + std::to_string(floor.width) + " " +
                    std::to_string(floor.height) + "\">\n";
  svg += "<title>" + escaped(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + hex(kBackground) + "\"/>\n";
  if (plan != nullptr) {
    const auto [left, bottom, right, top] = planRect(*plan);
    // SVG places an image by its upper left corner, hence left and top. The aspect ratio is not
    // preserved, so the plan fills exactly the computed rectangle even after its sides are
    // rounded. The PNG bytes are embedded, which keeps the SVG a single file.
    svg += "<image x=\"" + number(floor.px(left)) + "\" y=\"" + number(floor.py(top)) +
           "\" width=\"" + number((right - left) * floor.pxPerMm) + "\" height=\"" +
           number((top - bottom) * floor.pxPerMm) + "\" preserveAspectRatio=\"none\" opacity=\"" +
           number(kPlanOpacity) + "\" href=\"data:image/png;base64," + base64(plan->png) + "\"/>\n";
  }
  svg += "<g stroke=\"" + hex(kGrid) + "\" stroke-width=\"1\">\n";
  // The bounds are whole metres, so stepping by 1000 mm ends on the far edge; half a millimetre of
  // slack keeps that last line whatever the rounding.
  for (double x = floor.minX; x <= floor.maxX + 0.5; x += 1000.0)
    svg += "<line x1=\"" + number(floor.px(x)) + "\" y1=\"" + number(floor.py(floor.minY)) +
           "\" x2=\"" + number(floor.px(x)) + "\" y2=\"" + number(floor.py(floor.maxY)) + "\"/>\n";
  for (double y = floor.minY; y <= floor.maxY + 0.5; y += 1000.0)
    svg += "<line x1=\"" + number(floor.px(floor.minX)) + "\" y1=\"" + number(floor.py(y)) +
           "\" x2=\"" + number(floor.px(floor.maxX)) + "\" y2=\"" + number(floor.py(y)) + "\"/>\n";
  svg += "</g>\n";
  svg += "<text x=\"" + std::to_string(kMarginPx) +
         "\" y=\"18\" font-family=\"sans-serif\" "
         "font-size=\"13\">" +
         escaped(title) + " (grid: 1 m)</text>\n";
  return svg;
}

std::string svgZones(const TrackReport& report, const ReportFloor& floor) {
  std::string svg;
  for (const Zone& zone : report.zones) {
    std::string points;
    for (const ZoneCorner& corner : zone.polygon)
      points += number(floor.px(corner.x)) + "," + number(floor.py(corner.y)) + " ";
    // Drops the separator after the last point; a polygon without corners has none to drop.
    if (!points.empty()) points.pop_back();
    svg += "<polygon points=\"" + points + "\" fill=\"none\" stroke=\"" + hex(kZoneOutline) +
           "\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/>\n";
    // The label hangs on the first corner, 4 pixels right and 4 up, so a zone without corners gets
    // none.
    if (!zone.polygon.empty()) {
      svg += "<text x=\"" + number(floor.px(zone.polygon.front().x) + 4) + "\" y=\"" +
             number(floor.py(zone.polygon.front().y) - 4) +
             "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"" + hex(kZoneOutline) + "\">" +
             escaped(zone.name) + "</text>\n";
    }
  }
  return svg;
}

RgbImage imageStart(const ReportFloor& floor, const ReportFloorPlan* plan) {
  RgbImage image(floor.width, floor.height, kBackground);
  if (plan != nullptr) {
    // Each pixel of the picture takes the plan's pixel under its centre.
    for (int y = 0; y < image.height; ++y) {
      // Goes from the pixel's centre back to site millimetres. At 0.05 pixels per mm, the column
      // 10 pixels right of the margin has its centre at 10.5 / 0.05 = 210 mm from minX. Rows count
      // down from maxY because site y points up.
      const double siteY = floor.maxY - (y + 0.5 - kMarginPx) / floor.pxPerMm;
      // Rounded down before the cast: a plain cast would turn -0.3 into 0 and smear the plan's
      // first row beyond its edge, whereas -1 is skipped below.
      const auto v = static_cast<int>(std::floor(plan->originY - siteY / plan->mmPerPixel));
      if (v < 0 || v >= plan->image.height) continue;
      for (int x = 0; x < image.width; ++x) {
        const double siteX = floor.minX + (x + 0.5 - kMarginPx) / floor.pxPerMm;
        const auto u = static_cast<int>(std::floor(plan->originX + siteX / plan->mmPerPixel));
        if (u < 0 || u >= plan->image.width) continue;
        // Both indices have been checked by now, as at() requires. Mixing with the background
        // gives the same faintness as the opacity on the SVG's image.
        image.set(x, y, blend(kBackground, plan->image.at(u, v), kPlanOpacity));
      }
    }
  }
  // Drawn after the plan so that the grid stays visible on it.
  for (double x = floor.minX; x <= floor.maxX + 0.5; x += 1000.0)
    image.line(floor.px(x), floor.py(floor.minY), floor.px(x), floor.py(floor.maxY), kGrid, 1);
  for (double y = floor.minY; y <= floor.maxY + 0.5; y += 1000.0)
    image.line(floor.px(floor.minX), floor.py(y), floor.px(floor.maxX), floor.py(y), kGrid, 1);
  return image;
}

// Plain solid outlines: the dashes and the zone names appear in the SVG only.
void imageZones(const TrackReport& report, const ReportFloor& floor, RgbImage& image) {
  for (const Zone& zone : report.zones) {
    for (std::size_t i = 0; i < zone.polygon.size(); ++i) {
      const ZoneCorner& a = zone.polygon[i];
      // The modulo joins the last corner to the first, closing the outline.
      const ZoneCorner& b = zone.polygon[(i + 1) % zone.polygon.size()];
      image.line(floor.px(a.x), floor.py(a.y), floor.px(b.x), floor.py(b.y), kZoneOutline, 2);
    }
  }
}

// A cell's share of the busiest cell's time, on a square-root scale: the busy spots stand out
// and a cell crossed once still shows.
double heatShare(std::int64_t micros, std::int64_t most) {
  // Avoids dividing by zero when no cell has any time; such cells get the top of the scale.
  if (most <= 0) return 1.0;
  // A cell with 1 % of the busiest cell's time gets a share of 0.1, and one with 25 % gets 0.5.
  return std::sqrt(static_cast<double>(micros) / static_cast<double>(most));
}

// An empty grid gives 0, which heatShare handles.
std::int64_t busiest(const HeatGrid& heat) {
  std::int64_t most = 0;
  for (const auto& [cell, micros] : heat.micros) most = std::max(most, micros);
  return most;
}

std::uint32_t tagColour(std::size_t index) {
  // Colours repeat after ten tags: the eleventh has the first one's.
  return kTagColours[index % kTagColours.size()];
}

}  // namespace

ReportFloor reportFloor(const TrackReport& report, const ReportFloorPlan* plan) {
  // The limits start out reversed, so the first point taken sets both ends. If no point is taken,
  // min stays above max, which is the test for an empty report below.
  double minX = std::numeric_limits<double>::max(), minY = minX;
  double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
  const auto take = [&](double x, double y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  };
  // Both opposite corners of a cell count, not just its origin: with 500 mm cells, index 3 covers
  // 1500 to 2000 mm.
  for (const auto& [cell, micros] : report.heat.micros) {
    take(static_cast<double>(cell.first) * report.heat.cellMm,
         static_cast<double>(cell.second) * report.heat.cellMm);
    take(static_cast<double>(cell.first + 1) * report.heat.cellMm,
         static_cast<double>(cell.second + 1) * report.heat.cellMm);
  }
  for (const TagReport& tag : report.tags)
    for (const auto& path : tag.paths)
      for (const Point2& point : path) take(point.x, point.y);
  for (const Zone& zone : report.zones)
    for (const ZoneCorner& corner : zone.polygon) take(corner.x, corner.y);
  // The whole plan is included, so the picture grows to show it even where no tag went. Two
  // opposite corners are enough for a rectangle.
  if (plan != nullptr) {
    const auto [left, bottom, right, top] = planRect(*plan);
    take(left, bottom);
    take(right, top);
  }
  ReportFloor floor;
  if (minX > maxX) {  // nothing to draw: an empty square metre
    minX = minY = 0.0;
    maxX = maxY = 1000.0;
  }
  // Whole metres around what is drawn, so the grid lines fall on the edges.
  floor.minX = std::floor(minX / 1000.0) * 1000.0;
  floor.minY = std::floor(minY / 1000.0) * 1000.0;
  // Guards against zero extent: if everything lies at exactly x = 2000, rounding down and up both
  // give 2000, and the floor is widened to 3000. The scale below divides by the longer side.
  floor.maxX = std::max(floor.minX + 1000.0, std::ceil(maxX / 1000.0) * 1000.0);
  floor.maxY = std::max(floor.minY + 1000.0, std::ceil(maxY / 1000.0) * 1000.0);
  const double longest = std::max(floor.maxX - floor.minX, floor.maxY - floor.minY);
  // The smaller scale wins. A 12 m x 8 m floor would allow 0.133 pixels per mm but is held to
  // 0.05, giving 600 x 400 plus margins; a 64 m floor gets 1600 / 64000 = 0.025.
  floor.pxPerMm = std::min(kMostPixelsPerMetre / 1000.0, kLongestSidePx / longest);
  floor.width =
      static_cast<int>(std::lround((floor.maxX - floor.minX) * floor.pxPerMm)) + 2 * kMarginPx;
  floor.height =
      static_cast<int>(std::lround((floor.maxY - floor.minY) * floor.pxPerMm)) + 2 * kMarginPx;
  return floor;
}

// Gives one cell the colour the heatmaps use for it. Each call walks the whole grid to find the
// busiest cell, so the drawing functions below look that up once before their loops instead.
std::uint32_t heatCellColour(std::int64_t micros, const HeatGrid& heat) {
  return heatColour(heatShare(micros, busiest(heat)));
}

std::string heatmapSvg(const TrackReport& report, const ReportFloorPlan* plan) {
  const ReportFloor floor = reportFloor(report, plan);
  char title[64];
  std::snprintf(title, sizeof title, "Heatmap: time spent per %.2f m cell",
                report.heat.cellMm / 1000.0);
  std::string svg = svgStart(floor, title, plan);
  const std::int64_t most = busiest(report.heat);
  const double side = report.heat.cellMm * floor.pxPerMm;
  for (const auto& [cell, micros] : report.heat.micros) {
    const double x = static_cast<double>(cell.first) * report.heat.cellMm;
    // A rect is placed by its top edge, and with site y pointing up that is the lower edge of the
    // next row, hence the + 1.
    const double y = static_cast<double>(cell.second + 1) * report.heat.cellMm;
    // The opacity is spelled out because number() would round it to 0.8. The inserted text leaves
    // its last quote open; the string after it closes either that one or the fill's.
    svg += "<rect x=\"" + number(floor.px(x)) + "\" y=\"" + number(floor.py(y)) + "\" width=\"" +
           number(side) + "\" height=\"" + number(side) + "\" fill=\"" +
           hex(heatColour(heatShare(micros, most))) +
           (plan != nullptr ? "\" fill-opacity=\"0.75" : "") + "\"/>\n";
  }
  // Comes after the cells, which would otherwise cover the outlines.
  svg += svgZones(report, floor);
  svg += "</svg>\n";
  return svg;
}

RgbImage heatmapImage(const TrackReport& report, const ReportFloorPlan* plan) {
  const ReportFloor floor = reportFloor(report, plan);
  RgbImage image = imageStart(floor, plan);
  const std::int64_t most = busiest(report.heat);
  for (const auto& [cell, micros] : report.heat.micros) {
    const double x = static_cast<double>(cell.first) * report.heat.cellMm;
    const double y = static_cast<double>(cell.second) * report.heat.cellMm;
    const auto x0 = static_cast<int>(std::lround(floor.px(x)));
    // The right edge is rounded from the next cell's position rather than as x0 plus a width, so
    // neighbours share the same edge. With cells 12.5 pixels wide, edges at 0, 12.5 and 25 become
    // 0, 13 and 25: no gaps, and no overlap that would be blended twice over a plan.
    const auto x1 = static_cast<int>(std::lround(floor.px(x + report.heat.cellMm)));
    // The cell's upper edge in the site is the smaller row number in the picture, so it gives y0.
    const auto y0 = static_cast<int>(std::lround(floor.py(y + report.heat.cellMm)));
    const auto y1 = static_cast<int>(std::lround(floor.py(y)));
    if (plan != nullptr) {
      image.blendFill(x0, y0, x1, y1, heatColour(heatShare(micros, most)), kCellOpacityOverPlan);
    } else {
      image.fill(x0, y0, x1, y1, heatColour(heatShare(micros, most)));
    }
  }
  imageZones(report, floor, image);
  return image;
}

std::string spaghettiSvg(const TrackReport& report, const ReportFloorPlan* plan) {
  const ReportFloor floor = reportFloor(report, plan);
  std::string svg = svgStart(floor, "Spaghetti diagram: each tag's path", plan);
  // Before the paths, so that the tracks lie on top of the outlines.
  svg += svgZones(report, floor);
  for (std::size_t t = 0; t < report.tags.size(); ++t) {
    const TagReport& tag = report.tags[t];
    svg += "<g fill=\"none\" stroke=\"" + hex(tagColour(t)) +
           "\" stroke-width=\"1.5\" stroke-linejoin=\"round\">\n";
    // Each path becomes its own polyline, so a break between two paths of a tag is not bridged by
    // a line.
    for (const auto& path : tag.paths) {
      svg += "<polyline points=\"";
      for (std::size_t i = 0; i < path.size(); ++i)
        svg += (i ? " " : "") + number(floor.px(path[i].x)) + "," + number(floor.py(path[i].y));
      svg += "\"/>\n";
    }
    svg += "</g>\n";
    // The legend, top right.
    const int y = 36 + static_cast<int>(t) * 16;
    // The tag's id stands alone when it has no name, otherwise in brackets behind the name. The
    // label is escaped where it is written out.
    const std::string label = tag.name.empty() ? tag.tag : tag.name + " (" + tag.tag + ")";
    // y is the text's baseline, 16 pixels further down for each tag: 36, 52, 68. Starting the
    // swatch 9 pixels above it sets it level with the letters, and the text begins 16 pixels to
    // its right.
    svg += "<rect x=\"" + std::to_string(floor.width - kMarginPx - 180) + "\" y=\"" +
           std::to_string(y - 9) + "\" width=\"10\" height=\"10\" fill=\"" + hex(tagColour(t)) +
           "\"/>\n<text x=\"" + std::to_string(floor.width - kMarginPx - 164) + "\" y=\"" +
           std::to_string(y) + "\" font-family=\"sans-serif\" font-size=\"12\">" + escaped(label) +
           "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

RgbImage spaghettiImage(const TrackReport& report, const ReportFloorPlan* plan) {
  const ReportFloor floor = reportFloor(report, plan);
  RgbImage image = imageStart(floor, plan);
  imageZones(report, floor, image);
  for (std::size_t t = 0; t < report.tags.size(); ++t) {
    for (const auto& path : report.tags[t].paths) {
      // Starts at 1 because each step draws the segment from the previous point; a path of a
      // single point leaves no mark here.
      for (std::size_t i = 1; i < path.size(); ++i)
        image.line(floor.px(path[i - 1].x), floor.py(path[i - 1].y), floor.px(path[i].x),
                   floor.py(path[i].y), tagColour(t), 2);
    }
    // The legend without words: a swatch per tag, top right, in the order of the CSV.
    const int x = floor.width - kMarginPx - 12;
    // Swatches 10 pixels high every 14 pixels leave a gap of 4 between them. They use the same tag
    // index as the paths, so the colours match the SVG's.
    const int y = kMarginPx + static_cast<int>(t) * 14;
    image.fill(x, y, x + 10, y + 10, tagColour(t));
  }
  return image;
}

}  // namespace velk
