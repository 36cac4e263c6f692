#include "core/export/csv_export.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/export/csv_writer.h"

namespace velk {
namespace {

[[noreturn]] void throwFileError(int error, const std::string& action,
                                 const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), action + " " + path.string());
}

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
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throwFileError(errno, "Cannot open", path);
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), file);
  const int writeError = written == text.size() ? 0 : (errno ? errno : EIO);
  const bool closed = std::fclose(file) == 0;
  if (writeError != 0) throwFileError(writeError, "Cannot write", path);
  if (!closed) throwFileError(errno ? errno : EIO, "Cannot close", path);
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
    return false;
  }
  // One map at a time: a long run's table would not fit in memory as maps.
  MapLines lines;
  for (const MeasurementRow& row : rows) lines.add(row.toJson(nullAsEmptyText));
  writeWholeFile(path, lines.release());
  diagnostics.writeLine("CSV file saved: " + path.string());
  return true;
}

}  // namespace velk
