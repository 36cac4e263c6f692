#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/export/csv_file_name.h"
#include "core/model/measurement_row.h"
#include "core/runtime/diagnostics.h"

namespace velk {

// The CSV file of rows read back from the table: a header of the field names, then one line per
// row (each exported through fieldMap(nullAsEmptyText)), written to exactly `path`; no directory is
// created. The text goes to a temporary file beside `path`, renamed into place once complete (see
// ReplacingFile), so a failed write leaves an older file at `path` as it was. An empty list writes
// no file, prints "Data list is empty." and then a line saying that nothing was written and that a
// file already at `path` was left as it was, and returns false; a written file prints "CSV file
// saved: <path>" and returns true. A path that cannot be written throws std::system_error whose
// text names the path and the cause, and prints nothing.
bool writeRowsToCsvFile(const std::vector<MeasurementRow>& rows, const std::filesystem::path& path,
                        DiagnosticOutput& diagnostics);

}  // namespace velk
