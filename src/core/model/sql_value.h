#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace velk {

// One value of a table cell or an export map entry: NULL/absent, INTEGER, REAL or TEXT.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// Turns each value of a row's map form (`MeasurementRow::fieldMap`) into the value to export.
using ValueConverter = std::function<SqlValue(const SqlValue&)>;

inline bool isNull(const SqlValue& value) {
  return std::holds_alternative<std::monostate>(value);
}

// The export's converter: an absent value becomes the empty text, every other value passes
// through unchanged.
SqlValue nullAsEmptyText(const SqlValue& value);

// A real in the shortest decimal form that reads back to the same number, with ".0" appended
// when that form is a plain integer (so 1.0 prints "1.0", 0.1 prints "0.1", 1e21 "1e+21").
std::string formatReal(double value);

// Text of a value for diagnostics and export: integers in decimal, reals per formatReal,
// texts unchanged, NULL as `nullText`.
std::string sqlValueText(const SqlValue& value, const std::string& nullText);

}  // namespace velk
