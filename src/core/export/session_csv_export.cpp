#include "core/export/session_csv_export.h"

#include <algorithm>
#include <optional>

#include "core/export/csv_row_file.h"
#include "core/store/leaf_rows.h"
#include "core/store/session_file.h"
#include "core/store/session_pages.h"
#include "core/store/session_reader.h"

namespace velk {

namespace {

// An empty table writes no file, and says that whatever was at the path stays.
void sayNothingToWrite(DiagnosticOutput& diagnostics, const std::filesystem::path& csvPath) {
  diagnostics.writeLine("Data list is empty.");
  diagnostics.writeLine("No file was written: whatever was at " + csvPath.string() +
                        " was left as it was.");
}

// One export through `reader`; nothing when the reader's snapshot did not hold (a writer
// started on a session read without locks and wrote it), and nothing was written or said.
std::optional<SessionExportResult> exportThrough(SessionReader& reader,
                                                 const std::filesystem::path& sessionPath,
                                                 const std::filesystem::path& csvPath,
                                                 DiagnosticOutput& diagnostics,
                                                 const ExportProgress& progress,
                                                 SessionExportCheck check,
                                                 const std::optional<SessionTimeRange>& range) {
  if (check == SessionExportCheck::QuickFirst) {
    // SQLite reads the missing end of a file cut short as zeros and ignores bytes past its pages:
    // only the file's size against its pages tells.
    if (std::optional<SessionPages> pages = SessionPages::open(sessionPath)) {
      if (const std::optional<std::string> problem = pages->sizeProblem())
        throw DamagedSessionError(sessionPath.string() + " is damaged: " + *problem);
    }
    // A damaged page may still decode as rows; the check reads every page once more.
    const std::vector<std::string> problems = reader.integrityProblems(/*quick=*/true, 1);
    if (!reader.snapshotHeld()) return std::nullopt;
    if (!problems.empty()) {
      throw DamagedSessionError(sessionPath.string() + " is damaged: SQLite's check of the file " +
                                "fails (" + problems.front() + ")");
    }
  }
  std::int64_t total = reader.rowCount();
  std::vector<IdRange> selected;
  if (range) {
    selected = rowsOpenedIn(reader.timeAxis(), *range);
    total = 0;
    for (const IdRange& ids : selected) total += ids.last - ids.first + 1;
  }
  if (!reader.snapshotHeld()) return std::nullopt;
  if (total == 0) {
    sayNothingToWrite(diagnostics, csvPath);
    return SessionExportResult{SessionExportResult::Outcome::Empty, 0};
  }
  if (progress && !progress(0, total)) {
    diagnostics.writeLine("CSV export cancelled: nothing was written to " + csvPath.string());
    return SessionExportResult{SessionExportResult::Outcome::Cancelled, 0};
  }
  CsvRowFile file(csvPath);
  bool cancelled = false;
  const RowBatchHandler write = [&](const std::vector<MeasurementRow>& rows) {
    file.add(rows);
    if (progress && !progress(file.rowsWritten(), total)) cancelled = true;
    return !cancelled;
  };
  if (range) {
    reader.forEachRowBatchIn(selected, kExportBatchRows, write);
  } else {
    reader.forEachRowBatch(kExportBatchRows, write);
  }
  if (cancelled) {
    diagnostics.writeLine("CSV export cancelled: nothing was written to " + csvPath.string());
    return SessionExportResult{SessionExportResult::Outcome::Cancelled, file.rowsWritten()};
  }
  if (!reader.snapshotHeld()) return std::nullopt;  // the temporary file goes with `file`
  file.commit();
  diagnostics.writeLine("CSV file saved: " + csvPath.string());
  return SessionExportResult{SessionExportResult::Outcome::Written, file.rowsWritten()};
}

}  // namespace

namespace {

SessionExportResult exportSession(const std::filesystem::path& sessionPath,
                                  const std::filesystem::path& csvPath,
                                  DiagnosticOutput& diagnostics, const ExportProgress& progress,
                                  SessionExportCheck check,
                                  const std::optional<SessionTimeRange>& range) {
  {
    // The inner scope closes this reader before the locked one is opened. An exception from this
    // first attempt goes straight to the caller; only a lost snapshot leads to the second.
    SessionReader reader(sessionPath);
    if (auto result =
            exportThrough(reader, sessionPath, csvPath, diagnostics, progress, check, range))
      return *result;
  }
  // A writer started on the session meanwhile: read again, under SQLite's locks.
  SessionReader reader(sessionPath, /*forSalvage=*/false, SessionReadLocking::Locked);
  // exportThrough returns nothing only when snapshotHeld() is false, so this relies on the
  // snapshot holding for a locked reader.
  return *exportThrough(reader, sessionPath, csvPath, diagnostics, progress, check, range);
}

}  // namespace

SessionExportResult exportSessionToCsv(const std::filesystem::path& sessionPath,
                                       const std::filesystem::path& csvPath,
                                       DiagnosticOutput& diagnostics,
                                       const ExportProgress& progress, SessionExportCheck check) {
  return exportSession(sessionPath, csvPath, diagnostics, progress, check, std::nullopt);
}

SessionExportResult exportSessionRangeToCsv(const std::filesystem::path& sessionPath,
                                            const std::filesystem::path& csvPath,
                                            const SessionTimeRange& range,
                                            DiagnosticOutput& diagnostics,
                                            const ExportProgress& progress,
                                            SessionExportCheck check) {
  return exportSession(sessionPath, csvPath, diagnostics, progress, check, range);
}

SessionSalvageResult salvageSessionToCsv(const std::filesystem::path& sessionPath,
                                         const std::filesystem::path& csvPath,
                                         DiagnosticOutput& diagnostics) {
  SessionReader reader(sessionPath, /*forSalvage=*/true);
  std::optional<LeafRows> leaves = LeafRows::scan(sessionPath);
  CsvRowFile file(csvPath);
  // The rows SQLite reads, with those of the leaf pages it no longer reaches slotted in by id:
  // a row both read is taken as SQLite reads it.
  std::size_t nextLeaf = 0;
  std::int64_t leafRows = 0;
  std::vector<MeasurementRow> merged;
  const auto addLeavesBelow = [&](std::optional<std::int64_t> id) {
    if (!leaves) return;
    for (; nextLeaf < leaves->size() && (!id || leaves->idAt(nextLeaf) < *id); ++nextLeaf) {
      if (std::optional<MeasurementRow> row = leaves->rowAt(nextLeaf)) {
        merged.push_back(std::move(*row));
        ++leafRows;
      }
    }
    if (id && nextLeaf < leaves->size() && leaves->idAt(nextLeaf) == *id) ++nextLeaf;
  };
  const SalvageTally tally = reader.forEachReadableRowBatch(
      kExportBatchRows, [&](const std::vector<MeasurementRow>& rows) {
        merged.clear();
        for (const MeasurementRow& row : rows) {
          addLeavesBelow(row.id);
          merged.push_back(row);
        }
        file.add(merged);
        return true;
      });
  merged.clear();
  addLeavesBelow(std::nullopt);
  if (!merged.empty()) file.add(merged);
  std::optional<std::int64_t> unreadable = tally.unreadable;
  if (unreadable) *unreadable = std::max<std::int64_t>(0, *unreadable - leafRows);
  SessionSalvageResult result{SessionExportResult::Outcome::Written, file.rowsWritten(), unreadable,
                              tally.estimated};
  result.leafRows = leafRows;
  if (leaves) {
    result.pages = leaves->pages();
    result.unreadablePages = leaves->unreadablePages();
  }
  if (file.rowsWritten() == 0) {
    sayNothingToWrite(diagnostics, csvPath);
    result.outcome = SessionExportResult::Outcome::Empty;
    return result;
  }
  file.commit();
  diagnostics.writeLine("CSV file saved: " + csvPath.string());
  return result;
}

}  // namespace velk
