#include "core/export/csv_row_file.h"

#include <utility>

#include "core/export/csv_row_text.h"

namespace velk {
namespace {

// Text is handed to the file in pieces of about this size.
constexpr std::size_t kPieceBytes = 1 << 16;

}  // namespace

CsvRowFile::CsvRowFile(const std::filesystem::path& path) : file_(path) {}

CsvRowFile::~CsvRowFile() = default;

void CsvRowFile::add(const MeasurementRow& row) {
  // Lines are joined by CR LF with none after the last: every line but the first starts with one.
  if (rows_ == 0) {
    appendCsvHeader(piece_);
  }
  piece_ += "\r\n";
  appendCsvRow(piece_, row);
  ++rows_;
  writeIfFull();
}

void CsvRowFile::add(const std::vector<MeasurementRow>& rows) {
  for (const MeasurementRow& row : rows) add(row);
}

void CsvRowFile::writeIfFull() {
  if (piece_.size() >= kPieceBytes) file_.write(std::exchange(piece_, std::string()));
}

void CsvRowFile::commit() {
  file_.write(piece_);
  piece_.clear();
  file_.commit();
}

}  // namespace velk
