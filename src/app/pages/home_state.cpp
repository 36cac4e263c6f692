/*
 * Computes what the start screen shows and carries out port and export actions on objects handed
 * in by the caller. Device records are split into two lists, and the surveyed layout and tag
 * positions become plot spots with a parallel list of labels. A scan sets the available ports and
 * the selection, which connecting then uses. The methods take no locks, so one object must not be
 * used from several threads at once.
 */
#include "app/pages/home_state.h"

#include <algorithm>
#include <cmath>

#include "core/export/csv_export.h"
#include "core/export/csv_row_file.h"
#include "core/export/session_csv_export.h"
#include "core/store/sql_value.h"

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
    // Only anchors widen the range, in millimetres, while the spots are in metres. Located anchors
    // at (4000, 1000) and (-2500, 6000) give hx 4000 and hy 6000, so both half widths become 6000.
    hx = std::max(hx, std::abs(p.x));
    hy = std::max(hy, std::abs(p.y));
  }
  // Square and centred on the origin, so distances read the same along both axes.
  plotHalfWidthX = plotHalfWidthY = std::max(hx, hy);

  for (const TagPosition& tag : tagPositions) {
    // An id that already has a spot is skipped: an anchor wins over a tag of the same id, and the
    // first of two equal tags wins.
    if (std::find(plotLabels.begin(), plotLabels.end(), tag.tagId) != plotLabels.end()) continue;
    const double x = tag.x / 1000.0;
    const double y = tag.y / 1000.0;
    // Each spot needs its label at the same index, so the two lists must grow together.
    plotLabels.push_back(tag.tagId);
    plotSpots.push_back({x, y, kPlotSpotRadius, kTagPalette[tagPaletteIndex(x, y)]});
  }
}

const std::string& HomeState::plotLabelAt(std::size_t index, const PlotSpot& /*spot*/) const {
  // Static, because the function returns a reference that has to stay valid after the call.
  static const std::string none;
  return index < plotLabels.size() ? plotLabels[index] : none;
}

void HomeState::scanPorts(ReceiverLink& service, DiagnosticOutput& diagnostics) {
  service.listPorts();
  std::vector<std::string> receivers;
  for (const auto& name : service.portNames) {
    if (usbProductOf(service.backend(), name, diagnostics) != kReceiverProduct) continue;
    if (std::find(receivers.begin(), receivers.end(), name) != receivers.end()) continue;
    receivers.push_back(name);
  }
  showReceiverPorts(std::move(receivers));
}

void HomeState::showReceiverPorts(std::vector<std::string> receivers) {
  availablePorts = std::move(receivers);
  if (!availablePorts.empty()) selectedPort = availablePorts.back();
}

void HomeState::connectSelected(ReceiverLink& service, DiagnosticOutput& diagnostics) const {
  // The order matters: the USB product is looked up only for a named port, and the link is asked
  // only once the product matches.
  if (!selectedPort.empty() &&
      usbProductOf(service.backend(), selectedPort, diagnostics) == kReceiverProduct &&
      !service.holdsOpen(selectedPort)) {
    service.connect(selectedPort);
    return;
  }
  diagnostics.writeLine("ELSEE");
}

void HomeState::closePort(DataBufferManager& processorBuffer, ReceiverLink& service,
                          DiagnosticOutput& diagnostics) {
  diagnostics.writeLine("close");
  processorBuffer.emptyBuffer();
  service.disconnectFromDevice();
}

bool HomeState::exportCsv(MeasurementStore& database, const std::filesystem::path& csvDirectory,
                          const LocalTime& now, DiagnosticOutput& diagnostics) {
  try {
    std::filesystem::create_directories(csvDirectory);
    const std::filesystem::path path = uniqueExportPath(csvDirectory, now);
    file = path;
    // Rows stream from the table to the file a batch at a time; nothing holds the whole table.
    std::optional<CsvRowFile> out;
    // Errors while rows are written are reported here. A filesystem error from
    // create_directories() is also a std::system_error, but it is thrown outside this block and
    // reaches the outer handler.
    try {
      database.forEachRowBatch(kExportBatchRows, [&](const std::vector<MeasurementRow>& rows) {
        // The writer is created with the first batch. If no batch comes, `out` stays empty,
        // commit() is skipped and the export reports an empty list.
        if (!out) out.emplace(path);
        out->add(rows);
        return true;
      });
      if (out) out->commit();
    } catch (const std::system_error& error) {
      diagnostics.writeLine(std::string("Error writing CSV file: ") + error.what());
      return false;
    }
    if (!out) {
      diagnostics.writeLine("Data list is empty.");
      return false;
    }
    diagnostics.writeLine("CSV file saved: " + path.string());
    return true;
  } catch (const std::exception& error) {
    // Reading the table or creating the directory failed: nothing was written.
    diagnostics.writeLine(std::string("CSV export failed: ") + error.what());
    return false;
  }
}

}  // namespace velk
