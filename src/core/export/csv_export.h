#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/export/csv_file_name.h"
#include "core/runtime/diagnostics.h"
#include "core/store/measurement_row.h"

namespace velk {

// The file text of a list of row maps: a header of the first map's keys in its order, then one
// line per map with its values for those keys (a key a map lacks gives an empty field).
std::string csvTextOf(const std::vector<TofJson>& maps);

// Makes sure `csvDirectory` exists (with any missing parents) and returns the path of the export
// file for `now` inside it. Throws std::filesystem::filesystem_error when the directory cannot be
// created.
std::filesystem::path _initCsvFile(const std::filesystem::path& csvDirectory, const LocalTime& now);

// The table export. Creates the directory first, even for an empty list. Then, on `diagnostics`:
//   empty list       -> "Data list is empty.", false, no file written;
//   file written     -> "CSV file saved: <path>", true;
//   write failed     -> "Error writing CSV file: <error text>", false.
// A directory that cannot be created ends the export with std::filesystem::filesystem_error
// before any of these lines.
bool writeListToCsv(const std::vector<TofJson>& maps, const std::filesystem::path& csvDirectory,
                    const LocalTime& now, DiagnosticOutput& diagnostics);

// The same file content for rows read back from the table (each exported through
// toJson(nullAsEmptyText)), written to exactly `path`; no directory is created. The text goes to a
// temporary file beside `path`, renamed into place once complete (see ReplacingFile), so a
// failed write leaves an older file at `path` as it was. An empty list writes no file, prints
// "Data list is empty." and then a line saying that nothing was written and that a file already
// at `path` was left as it was, and returns false; a written file prints "CSV file saved: <path>"
// and returns true. A path that cannot be written throws std::system_error whose text names the
// path and the cause, and prints nothing.
bool writeRowsToCsvFile(const std::vector<MeasurementRow>& rows, const std::filesystem::path& path,
                        DiagnosticOutput& diagnostics);

// Replaces the file's content with `text`, through a temporary file renamed into place once
// complete. Throws std::system_error naming the path.
void writeWholeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace velk
