#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/sql_value.h"

namespace velk {

// The export's CSV dialect: fields separated by ",", lines by CR LF with none after the last line,
// a field quoted only when it holds a comma, a double quote, CR or LF, with inner quotes doubled.
using CsvLine = std::vector<std::string>;

// One field as it appears in the file.
std::string csvField(std::string_view text);

// Builds the file's text line by line, so a large table never needs all its lines at once.
class CsvTextWriter {
 public:
  void addLine(const CsvLine& fields);
  const std::string& text() const { return text_; }
  std::string release() { return std::move(text_); }
  // Hands out the text built so far and keeps going after it: the next line still starts with
  // its line break, so the pieces joined are the file's text.
  std::string drain() { return std::exchange(text_, std::string()); }

 private:
  std::string text_;
  bool empty_ = true;
};

// Lines joined into the file's text.
std::string encodeCsv(const std::vector<CsvLine>& lines);

// A value's text in the file: integers in decimal, reals in shortest round-trip form with ".0" for
// whole numbers, texts unchanged, absent as the empty text.
std::string csvValueText(const SqlValue& value);

}  // namespace velk
