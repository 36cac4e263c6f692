#include "core/export/session_csv_export.h"

#include "core/export/csv_row_file.h"
#include "core/store/session_file.h"
#include "core/store/session_reader.h"

namespace velk {

SessionExportResult exportSessionToCsv(const std::filesystem::path& sessionPath,
                                       const std::filesystem::path& csvPath,
                                       DiagnosticOutput& diagnostics,
                                       const ExportProgress& progress, SessionExportCheck check) {
  SessionReader reader(sessionPath);
  if (check == SessionExportCheck::QuickFirst) {
    // A damaged page may still decode as rows; the check reads every page once more.
    const std::vector<std::string> problems = reader.integrityProblems(/*quick=*/true, 1);
    if (!problems.empty()) {
      throw DamagedSessionError(sessionPath.string() + " is damaged: SQLite's check of the file " +
                                "fails (" + problems.front() + ")");
    }
  }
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

SessionSalvageResult salvageSessionToCsv(const std::filesystem::path& sessionPath,
                                         const std::filesystem::path& csvPath,
                                         DiagnosticOutput& diagnostics) {
  SessionReader reader(sessionPath, /*forSalvage=*/true);
  CsvRowFile file(csvPath);
  const SalvageTally tally = reader.forEachReadableRowBatch(
      kExportBatchRows, [&](const std::vector<MeasurementRow>& rows) {
        file.add(rows);
        return true;
      });
  SessionSalvageResult result{SessionExportResult::Outcome::Written, file.rowsWritten(),
                              tally.unreadable, tally.estimated};
  if (file.rowsWritten() == 0) {
    diagnostics.writeLine("Data list is empty.");
    diagnostics.writeLine("No file was written: whatever was at " + csvPath.string() +
                          " was left as it was.");
    result.outcome = SessionExportResult::Outcome::Empty;
    return result;
  }
  file.commit();
  diagnostics.writeLine("CSV file saved: " + csvPath.string());
  return result;
}

}  // namespace velk
