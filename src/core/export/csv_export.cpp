#include "core/export/csv_export.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "core/export/csv_row_file.h"
#include "core/export/csv_writer.h"
#include "core/export/replacing_file.h"

namespace velk {
namespace {

// Header of the first map's keys, then each map's values for those keys.
class MapLines {
 public:
  void add(const TofJson& map) {
    if (!started_) {
      started_ = true;
      for (const auto& entry : map) header_.push_back(entry.first);
      writer_.addLine(header_);
    }
    line_.clear();
    for (const std::string& key : header_) {
      const SqlValue* value = map.find(key);
      line_.push_back(value ? csvValueText(*value) : std::string());
    }
    writer_.addLine(line_);
  }
  std::string release() { return writer_.release(); }
  std::string drain() { return writer_.drain(); }

 private:
  bool started_ = false;
  CsvLine header_;
  CsvLine line_;
  CsvTextWriter writer_;
};

}  // namespace

std::string csvTextOf(const std::vector<TofJson>& maps) {
  MapLines lines;
  for (const TofJson& map : maps) lines.add(map);
  return lines.release();
}

std::filesystem::path _initCsvFile(const std::filesystem::path& csvDirectory,
                                   const LocalTime& now) {
  std::filesystem::create_directories(csvDirectory);
  return csvDirectory / _generateDynamicFileName(now);
}

void writeWholeFile(const std::filesystem::path& path, const std::string& text) {
  ReplacingFile file(path);
  file.write(text);
  file.commit();
}

bool writeListToCsv(const std::vector<TofJson>& maps, const std::filesystem::path& csvDirectory,
                    const LocalTime& now, DiagnosticOutput& diagnostics) {
  const std::filesystem::path file = _initCsvFile(csvDirectory, now);
  if (maps.empty()) {
    diagnostics.writeLine("Data list is empty.");
    return false;
  }
  try {
    writeWholeFile(file, csvTextOf(maps));
  } catch (const std::exception& error) {
    diagnostics.writeLine(std::string("Error writing CSV file: ") + error.what());
    return false;
  }
  diagnostics.writeLine("CSV file saved: " + file.string());
  return true;
}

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
