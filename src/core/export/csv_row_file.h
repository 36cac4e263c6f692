#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/export/replacing_file.h"
#include "core/model/measurement_row.h"

namespace velk {

// The table's CSV file, written as rows arrive, a batch at a time: the header of the row map's
// keys, then one line per row (each exported through fieldMap(nullAsEmptyText)). The text goes to
// a temporary file beside the target and replaces it only on commit(), so a failed or abandoned
// export leaves an older file as it was. Memory holds one piece of text, whatever the table's
// size.
class CsvRowFile {
 public:
  // Throws std::system_error naming the path.
  explicit CsvRowFile(const std::filesystem::path& path);
  ~CsvRowFile();
  CsvRowFile(const CsvRowFile&) = delete;
  CsvRowFile& operator=(const CsvRowFile&) = delete;

  // Throws std::system_error naming the path.
  void add(const MeasurementRow& row);
  void add(const std::vector<MeasurementRow>& rows);
  // Writes what is left and renames the file into place. Throws std::system_error.
  void commit();

  std::int64_t rowsWritten() const { return rows_; }
  const std::filesystem::path& path() const { return file_.target(); }

 private:
  void writeIfFull();

  ReplacingFile file_;
  std::string piece_;
  std::int64_t rows_ = 0;
};

}  // namespace velk
