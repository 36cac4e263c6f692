/*
 * Appends CSV lines to a caller's string by expanding the column list VELK_TOF_COLUMNS twice, once
 * for names and once for values. Sharing that list keeps header and rows in the same column order.
 * The appendValue overloads pick the text form by each field's type.
 */
#include "core/export/csv_row_text.h"

#include <array>
#include <charconv>
#include <string_view>

#include "core/export/csv_writer.h"

namespace velk {
namespace {

void appendText(std::string& out, std::string_view text) {
  // Text without a comma, quote or line break is appended directly, which spares the temporary
  // string csvField would return.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += csvField(text);
}

void appendValue(std::string& out, std::int64_t value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void appendValue(std::string& out, double value) {
  out += formatReal(value);  // its text never needs quotes
}

void appendValue(std::string& out, const std::string& value) {
  appendText(out, value);
}

template <class T>
void appendValue(std::string& out, const std::optional<T>& value) {
  // An absent value adds nothing, but its separator is still written, so later columns stay in
  // place.
  if (value) appendValue(out, *value);
}

}  // namespace

void appendCsvHeader(std::string& out) {
  const char* separator = "";
#define VELK_CSV_HEADER(field, sql, type, sqltype, nullable) \
  out += separator;                                          \
  appendText(out, #field);                                   \
  separator = ",";
  VELK_TOF_COLUMNS(VELK_CSV_HEADER)
#undef VELK_CSV_HEADER
}

void appendCsvRow(std::string& out, const MeasurementRow& row) {
  const char* separator = "";
#define VELK_CSV_FIELD(field, sql, type, sqltype, nullable) \
  out += separator;                                         \
  appendValue(out, row.field);                              \
  separator = ",";
  VELK_TOF_COLUMNS(VELK_CSV_FIELD)
#undef VELK_CSV_FIELD
}

}  // namespace velk
