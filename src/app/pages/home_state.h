#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/pages/plot_colours.h"
#include "core/export/csv_file_name.h"
#include "core/intake/data_buffer_manager.h"
#include "core/positioning/tag_positioning.h"
#include "core/protocol/packets.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/ordered_map.h"
#include "core/store/measurement_store.h"
#include "core/survey/surveyed_layout.h"
#include "link/receiver_link.h"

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
// plot's points, labels and ranges, and the actions behind its controls.
class HomeState {
 public:
  std::optional<std::filesystem::path> file;  // the CSV file of the most recent export
  std::vector<std::string> availablePorts;    // receiver ports, in scan order
  std::string selectedPort;                   // empty: none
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
  // "scan ports": relists the ports and keeps those whose USB product string is the receiver's;
  // the last one found becomes the selection.
  void scanPorts(ReceiverLink& service, DiagnosticOutput& diagnostics);
  // What a scan found: the receiver ports in scan order; the last one becomes the selection (none
  // found leaves it alone).
  void showReceiverPorts(std::vector<std::string> receivers);
  // The dropdown.
  void selectPort(const std::string& name) { selectedPort = name; }
  // "Connect": connects to the selected port when it is the receiver and not yet held open;
  // otherwise prints "ELSEE".
  void connectSelected(ReceiverLink& service, DiagnosticOutput& diagnostics) const;
  // "Close port": prints "close", empties the pipeline's receive buffer, disconnects.
  static void closePort(DataBufferManager& processorBuffer, ReceiverLink& service,
                        DiagnosticOutput& diagnostics);
  // Writes every row of the table into a dated file in `csvDirectory` (made unique when the name
  // is taken), on this thread: for scripted runs. The operator's "to CSV" goes through
  // CsvExportController.
  bool exportCsv(MeasurementStore& database, const std::filesystem::path& csvDirectory,
                 const LocalTime& now, DiagnosticOutput& diagnostics);
};

}  // namespace velk
