#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/runtime/diagnostics.h"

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

// Told of the rows written so far out of the session's total; returns false to cancel.
using ExportProgress = std::function<bool(std::int64_t written, std::int64_t total)>;

// Rows are read from the session and written to the file this many at a time.
inline constexpr std::size_t kExportBatchRows = 2048;

// Writes the CSV of a session file to `csvPath`, reading it through a connection of its own (so
// it may run on any thread) in batches, in id order, with exactly the text of the table's
// export. The lines on `diagnostics` are those of writeRowsToCsvFile ("Data list is empty." and
// the nothing-written line for an empty session, "CSV file saved: <path>" once written), plus
// "CSV export cancelled: nothing was written to <path>" when cancelled. Throws NotASessionError
// for a file that is not a session, DatabaseError when reading fails and std::system_error naming
// the path when the CSV cannot be written; an older file at `csvPath` is then as it was.
SessionExportResult exportSessionToCsv(const std::filesystem::path& sessionPath,
                                       const std::filesystem::path& csvPath,
                                       DiagnosticOutput& diagnostics,
                                       const ExportProgress& progress = {});

}  // namespace velk
