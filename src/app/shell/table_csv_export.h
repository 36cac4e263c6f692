#pragma once

#include <filesystem>
#include <optional>

#include "core/export/csv_file_name.h"
#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"

namespace velk {

// Writes every row of the table into a dated file in `csvDirectory` (made unique when the name
// is taken), on the caller's thread, which must be the table's: for scripted runs. The
// operator's "to CSV" goes through CsvExportController. Returns the file written; nothing when
// the table is empty or writing failed (one diagnostic line says which).
std::optional<std::filesystem::path> exportTableCsv(MeasurementStore& table,
                                                    const std::filesystem::path& csvDirectory,
                                                    const LocalTime& now,
                                                    DiagnosticOutput& diagnostics);

}  // namespace velk
