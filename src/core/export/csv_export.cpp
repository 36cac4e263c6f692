#include "core/export/csv_export.h"

#include <string>

#include "core/export/csv_row_file.h"

namespace velk {

bool writeRowsToCsvFile(const std::vector<MeasurementRow>& rows, const std::filesystem::path& path,
                        DiagnosticOutput& diagnostics) {
  if (rows.empty()) {
    diagnostics.writeLine("Data list is empty.");
    // An older file at the path would otherwise pass for this run's result.
    diagnostics.writeLine("No file was written: whatever was at " + path.string() +
                          " was left as it was.");
    return false;
  }
  // One row at a time, and the text goes out in pieces: a long run's table would not fit in
  // memory as maps or as one text.
  CsvRowFile file(path);
  file.add(rows);
  file.commit();
  diagnostics.writeLine("CSV file saved: " + path.string());
  return true;
}

}  // namespace velk
