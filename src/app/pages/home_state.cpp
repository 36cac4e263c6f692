/*
 * Fills the Home screen's lists from the records, layout and positions handed in, without drawing
 * anything itself. splitDevices and buildPlot replace what an earlier call left. buildPlot pushes
 * to plotSpots and plotLabels in pairs, which is what lets plotLabelAt find a spot's label by its
 * index.
 */
#include "app/pages/home_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/model/point2.h"

namespace velk {

void HomeState::splitDevices(const std::vector<AdminRecord>& deviceInfos) {
  anchorDevices.clear();
  tagDevices.clear();
  for (const auto& info : deviceInfos) {
    (info.hwId == kAnchorHwId ? anchorDevices : tagDevices).push_back(info);
  }
}

void HomeState::buildPlot(const std::optional<SurveyedLayout>& layout,
                          const std::vector<TagPosition>& tagPositions) {
  if (!layout) return;
  plotSpots.clear();
  plotLabels.clear();

  // The first anchor sets the initial extent even when it is not drawn.
  double hx = 0.0;
  double hy = 0.0;
  if (!layout->anchors.empty()) {
    hx = std::abs(layout->anchors.front().x);
    hy = std::abs(layout->anchors.front().y);
  }
  for (const SurveyedAnchor& anchor : layout->anchors) {
    if (!anchor.located) continue;
    const Point2 p{anchor.x, anchor.y};
    plotSpots.push_back(
        {p.x / 1000.0, p.y / 1000.0, kPlotSpotRadius, anchorColour(anchor.surveyIndex)});
    plotLabels.push_back(anchor.id);
    // The extent stays in millimetres while the spots are in metres: anchors at (0, 0) and (4000,
    // -2500) give both half widths 4000, and the second spot lies at (4.0, -2.5).
    hx = std::max(hx, std::abs(p.x));
    hy = std::max(hy, std::abs(p.y));
  }
  // Square and centred on the origin, so distances read the same along both axes.
  plotHalfWidthX = plotHalfWidthY = std::max(hx, hy);

  for (const TagPosition& tag : tagPositions) {
    // An id already plotted is skipped, so an anchor wins over a tag with its id. Tags do not
    // widen the extent computed above.
    if (std::find(plotLabels.begin(), plotLabels.end(), tag.tagId) != plotLabels.end()) continue;
    const double x = tag.x / 1000.0;
    const double y = tag.y / 1000.0;
    plotLabels.push_back(tag.tagId);
    plotSpots.push_back({x, y, kPlotSpotRadius, kTagPalette[tagPaletteIndex(x, y)]});
  }
}

const std::string& HomeState::plotLabelAt(std::size_t index, const PlotSpot& /*spot*/) const {
  static const std::string none;
  return index < plotLabels.size() ? plotLabels[index] : none;
}

void HomeState::showReceiverPorts(std::vector<std::string> receivers) {
  availablePorts = std::move(receivers);
  if (!availablePorts.empty()) selectedPort = availablePorts.back();
}

}  // namespace velk
