#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/pages/plot_colours.h"
#include "core/model/surveyed_layout.h"
#include "core/model/tag_position.h"
#include "core/protocol/packets.h"

namespace velk {

// One point of the position plot, in metres (position values divided by 1000).
struct PlotSpot {
  double x = 0.0;
  double y = 0.0;
  double radius = 6.0;
  PlotColour colour;
  bool operator==(const PlotSpot&) const = default;
};

inline constexpr double kPlotSpotRadius = 6.0;
inline constexpr double kInitialPlotHalfWidth = 10.0;

// The Home screen's state and everything it computes, apart from drawing: the device lists, the
// plot's points, labels and ranges, and the port list behind its controls. It holds values only:
// what the controls do happens on the pipeline's side (PipelineCommands).
class HomeState {
 public:
  std::vector<std::string> availablePorts;  // receiver ports, in scan order
  std::string selectedPort;                 // empty: none
  std::vector<AdminRecord> anchorDevices;
  std::vector<AdminRecord> tagDevices;
  std::vector<PlotSpot> plotSpots;
  std::vector<std::string> plotLabels;            // one per plot spot, same order
  double plotHalfWidthX = kInitialPlotHalfWidth;  // in position units (mm)
  double plotHalfWidthY = kInitialPlotHalfWidth;

  // ---- rebuild ----
  // Anchors (hwId 71) to anchorDevices, every other record to tagDevices, in list order.
  void splitDevices(const std::vector<AdminRecord>& deviceInfos);
  // Rebuilds the plot from the located anchors and the tags' latest positions; while the anchors
  // are not located, the plot keeps what it had.
  void buildPlot(const std::optional<SurveyedLayout>& layout,
                 const std::vector<TagPosition>& tagPositions);
  // The label drawn beside a plot point.
  const std::string& plotLabelAt(std::size_t index, const PlotSpot& spot) const;

  // ---- controls ----
  // What a scan found: the receiver ports in scan order; the last one becomes the selection (none
  // found leaves it alone).
  void showReceiverPorts(std::vector<std::string> receivers);
  // The dropdown.
  void selectPort(const std::string& name) { selectedPort = name; }
};

}  // namespace velk
