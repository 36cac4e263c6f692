#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/runtime/diagnostics.h"
#include "core/store/session_axis.h"

namespace velk {

// How an export of a session ended.
struct SessionExportResult {
  enum class Outcome {
    Written,    // the file holds every row of the session
    Empty,      // the session has no rows; no file was written
    Cancelled,  // stopped on request; an older file at the path is as it was
  };
  Outcome outcome = Outcome::Empty;
  std::int64_t rows = 0;  // rows written (Written) or counted (Empty: 0)
};

// How a salvage of a damaged session ended (see salvageSessionToCsv).
struct SessionSalvageResult {
  SessionExportResult::Outcome outcome = SessionExportResult::Outcome::Empty;
  std::int64_t rows = 0;                   // rows written
  std::optional<std::int64_t> unreadable;  // rows that could not be read, when known
  bool estimated = false;                  // `unreadable` told from gaps in the row ids
  // Of `rows`, those read straight from leaf pages the table's b-tree no longer reaches.
  std::int64_t leafRows = 0;
  std::uint32_t pages = 0;            // the pages the session counts
  std::uint32_t unreadablePages = 0;  // of them, those that could not be read (see LeafRows)
};

// Told of the rows written so far out of the session's total; returns false to cancel.
using ExportProgress = std::function<bool(std::int64_t written, std::int64_t total)>;

// Whether an export checks the session before it writes a row.
enum class SessionExportCheck {
  None,  // a session this process has just written (a replay's own)
  // The file's size against its pages (see SessionPages::sizeProblem), then SQLite's quick
  // check: a session that fails either is not exported.
  QuickFirst
};

// Rows are read from the session and written to the file this many at a time.
inline constexpr std::size_t kExportBatchRows = 2048;

// Writes the CSV of a session file to `csvPath`, reading it through a connection of its own (so
// it may run on any thread) in batches, in id order, with exactly the text of the table's
// export. The lines on `diagnostics` are those of writeRowsToCsvFile ("Data list is empty." and
// the nothing-written line for an empty session, "CSV file saved: <path>" once written), plus
// "CSV export cancelled: nothing was written to <path>" when cancelled. With QuickFirst the
// session is checked first (its size against its pages, then SQLite's quick check: every page
// read, the b-trees' structure and order); a session that fails either is not exported. Throws
// NotASessionError for a file that is not a session, DamagedSessionError for a session that fails
// the check or a page that cannot be read, DatabaseError when reading fails otherwise and
// std::system_error naming the path when the CSV cannot be written; an older file at `csvPath` is
// then as it was.
SessionExportResult exportSessionToCsv(const std::filesystem::path& sessionPath,
                                       const std::filesystem::path& csvPath,
                                       DiagnosticOutput& diagnostics,
                                       const ExportProgress& progress = {},
                                       SessionExportCheck check = SessionExportCheck::None);

// exportSessionToCsv for the rows of the cycles opened within `range` of the session's time axis
// (relative to its first cycle's time; see SessionReader::timeAxis): the same text and order as
// the whole export, fewer rows. A range that holds no cycle writes no file, like an empty session.
SessionExportResult exportSessionRangeToCsv(const std::filesystem::path& sessionPath,
                                            const std::filesystem::path& csvPath,
                                            const SessionTimeRange& range,
                                            DiagnosticOutput& diagnostics,
                                            const ExportProgress& progress = {},
                                            SessionExportCheck check = SessionExportCheck::None);

// Writes every row of a damaged session that can still be read, in id order, as the export
// writes them, skipping what cannot be read (see SessionReader::forEachReadableRowBatch), and
// adding the rows of intact leaf pages the table's b-tree no longer reaches (see LeafRows). Lines
// on `diagnostics` as for exportSessionToCsv. Throws NotASessionError, DatabaseError when the
// table cannot be reached at all and std::system_error when the CSV cannot be written.
SessionSalvageResult salvageSessionToCsv(const std::filesystem::path& sessionPath,
                                         const std::filesystem::path& csvPath,
                                         DiagnosticOutput& diagnostics);

}  // namespace velk
