#include "core/model/sql_value.h"

#include <array>
#include <charconv>

namespace velk {

SqlValue nullAsEmptyText(const SqlValue& value) {
  if (isNull(value)) return std::string();
  return value;
}

std::string formatReal(double value) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), error == std::errc() ? end : buffer.data());
  // Only a plain run of digits (with an optional sign) needs the ".0": exponent forms, "inf" and
  // "nan" are left as they are.
  bool plainInteger = !text.empty();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-')) plainInteger = false;
  }
  if (plainInteger && text != "-") text += ".0";
  return text;
}

std::string sqlValueText(const SqlValue& value, const std::string& nullText) {
  struct Visitor {
    const std::string& nullText;
    std::string operator()(std::monostate) const { return nullText; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return formatReal(v); }
    std::string operator()(const std::string& v) const { return v; }
  };
  return std::visit(Visitor{nullText}, value);
}

}  // namespace velk
