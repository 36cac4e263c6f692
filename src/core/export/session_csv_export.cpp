#include "core/export/session_csv_export.h"

#include "core/export/csv_row_file.h"
#include "core/store/session_reader.h"

namespace velk {

SessionExportResult exportSessionToCsv(const std::filesystem::path& sessionPath,
                                       const std::filesystem::path& csvPath,
                                       DiagnosticOutput& diagnostics,
                                       const ExportProgress& progress) {
  SessionReader reader(sessionPath);
  const std::int64_t total = reader.rowCount();
  if (total == 0) {
    diagnostics.writeLine("Data list is empty.");
    diagnostics.writeLine("No file was written: whatever was at " + csvPath.string() +
                          " was left as it was.");
    return {SessionExportResult::Outcome::Empty, 0};
  }
  if (progress && !progress(0, total)) {
    diagnostics.writeLine("CSV export cancelled: nothing was written to " + csvPath.string());
    return {SessionExportResult::Outcome::Cancelled, 0};
  }
  CsvRowFile file(csvPath);
  bool cancelled = false;
  reader.forEachRowBatch(kExportBatchRows, [&](const std::vector<MeasurementRow>& rows) {
    file.add(rows);
    if (progress && !progress(file.rowsWritten(), total)) cancelled = true;
    return !cancelled;
  });
  if (cancelled) {
    diagnostics.writeLine("CSV export cancelled: nothing was written to " + csvPath.string());
    return {SessionExportResult::Outcome::Cancelled, file.rowsWritten()};
  }
  file.commit();
  diagnostics.writeLine("CSV file saved: " + csvPath.string());
  return {SessionExportResult::Outcome::Written, file.rowsWritten()};
}

}  // namespace velk
