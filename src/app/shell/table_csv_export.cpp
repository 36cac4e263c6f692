#include "app/shell/table_csv_export.h"

#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "core/export/csv_row_file.h"
#include "core/export/session_csv_export.h"

namespace velk {

std::optional<std::filesystem::path> exportTableCsv(MeasurementStore& table,
                                                    const std::filesystem::path& csvDirectory,
                                                    const LocalTime& now,
                                                    DiagnosticOutput& diagnostics) {
  try {
    std::filesystem::create_directories(csvDirectory);
    const std::filesystem::path path = uniqueExportPath(csvDirectory, now);
    // Rows stream from the table to the file a batch at a time; nothing holds the whole table.
    std::optional<CsvRowFile> out;
    try {
      table.forEachRowBatch(kExportBatchRows, [&](const std::vector<MeasurementRow>& rows) {
        if (!out) out.emplace(path);
        out->add(rows);
        return true;
      });
      if (out) out->commit();
    } catch (const std::system_error& error) {
      diagnostics.writeLine(std::string("Error writing CSV file: ") + error.what());
      return std::nullopt;
    }
    if (!out) {
      diagnostics.writeLine("Data list is empty.");
      return std::nullopt;
    }
    diagnostics.writeLine("CSV file saved: " + path.string());
    return path;
  } catch (const std::exception& error) {
    // Reading the table or creating the directory failed: nothing was written.
    diagnostics.writeLine(std::string("CSV export failed: ") + error.what());
    return std::nullopt;
  }
}

}  // namespace velk
