/*
 * Turns fields into CSV text, quoting only those that need it and joining lines with CR LF.
 */
#include "core/export/csv_writer.h"

namespace velk {

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    // An inner quote is doubled: a"b comes out as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void CsvTextWriter::addLine(const CsvLine& fields) {
  // The break goes before each line but the first, so none trails the last one.
  if (!empty_) text_ += "\r\n";
  empty_ = false;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (f > 0) text_ += ',';
    text_ += csvField(fields[f]);
  }
}

std::string encodeCsv(const std::vector<CsvLine>& lines) {
  CsvTextWriter writer;
  for (const CsvLine& line : lines) writer.addLine(line);
  return writer.release();
}

std::string csvValueText(const SqlValue& value) {
  return sqlValueText(value, std::string());
}

}  // namespace velk
