#include "core/export/csv_row_file.h"

#include <utility>

#include "core/export/csv_writer.h"
#include "core/store/sql_value.h"

namespace velk {
namespace {

// Text is handed to the file in pieces of about this size.
constexpr std::size_t kPieceBytes = 1 << 16;

}  // namespace

CsvRowFile::CsvRowFile(const std::filesystem::path& path) : file_(path) {}

CsvRowFile::~CsvRowFile() = default;

void CsvRowFile::add(const MeasurementRow& row) {
  const TofJson map = row.toJson(nullAsEmptyText);
  CsvTextWriter writer;
  if (rows_ == 0) {
    for (const auto& entry : map) header_.push_back(entry.first);
    writer.addLine(header_);
  }
  line_.clear();
  for (const std::string& key : header_) {
    const SqlValue* value = map.find(key);
    line_.push_back(value ? csvValueText(*value) : std::string());
  }
  // Lines are joined by CR LF with none after the last: every line but the first starts with one.
  if (rows_ > 0) piece_ += "\r\n";
  writer.addLine(line_);
  piece_ += writer.release();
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
