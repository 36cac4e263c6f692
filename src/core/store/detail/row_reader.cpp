/*
 * Turns SQL values into a MeasurementRow. readMeasurementRow finds each column by its label and
 * puts the values in declaration order; rowFromColumns walks the same column list and lets each
 * field's type choose the readInto overload. A missing label, a NULL in a required column or a
 * wrong type throws, so no half-read row is returned.
 */
#include "core/store/detail/row_reader.h"

#include <stdexcept>

#include "core/store/detail/tof_table.h"

namespace velk {
namespace {

[[noreturn]] void wrongType(std::string_view column) {
  throw std::invalid_argument("Column " + std::string(column) + " holds a value of the wrong type");
}

// Stricter than the double overload: a REAL 3.0 is refused, not cut to 3.
void readInto(std::int64_t& out, const SqlValue& value, std::string_view column) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    out = *i;
    return;
  }
  wrongType(column);
}
// A REAL column hands back an INTEGER for a value stored through another path; accept it.
void readInto(double& out, const SqlValue& value, std::string_view column) {
  if (const auto* d = std::get_if<double>(&value)) {
    out = *d;
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    out = static_cast<double>(*i);
  } else {
    wrongType(column);
  }
}
void readInto(std::string& out, const SqlValue& value, std::string_view column) {
  if (const auto* s = std::get_if<std::string>(&value)) {
    out = *s;
    return;
  }
  wrongType(column);
}
template <class T>
void readInto(std::optional<T>& out, const SqlValue& value, std::string_view column) {
  if (isNull(value)) {
    out.reset();
    return;
  }
  // Read into a separate value first, so a wrong type throws before `out` is changed.
  T inner{};
  readInto(inner, value, column);
  out = std::move(inner);
}

template <class T>
void readRequired(T& out, const SqlValue& value, std::string_view column) {
  // Tested before readInto, which would report the NULL as a wrong type.
  if (isNull(value)) throw std::invalid_argument("Column " + std::string(column) + " is NULL");
  readInto(out, value, column);
}

}  // namespace

MeasurementRow rowFromColumns(const TofColumnValues& values) {
  MeasurementRow row;
  std::size_t index = 0;
// This function is no template, so both branches must compile for every field, though only one
// runs. The index rises once per column and keeps values and fields in step.
#define VELK_READ_COLUMN(field, sql, type, sqltype, nullable) \
  if constexpr (nullable) {                                   \
    readInto(row.field, values[index], sql);                  \
  } else {                                                    \
    readRequired(row.field, values[index], sql);              \
  }                                                           \
  ++index;
  VELK_TOF_COLUMNS(VELK_READ_COLUMN)
#undef VELK_READ_COLUMN
  return row;
}

MeasurementRow readMeasurementRow(const ResultRow& row,
                                  std::optional<std::string_view> tablePrefix) {
  TofColumnValues values;
  const auto& columns = TofDataTable::columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string label;
    // With the prefix "m", cycle_id is looked up as "m.cycle_id".
    if (tablePrefix) {
      label.append(*tablePrefix);
      label += '.';
    }
    label.append(columns[i].sqlName);
    auto found = row.find(label);
    if (found == row.end()) throw std::invalid_argument("Result row has no column " + label);
    values[i] = found->second;
  }
  return rowFromColumns(values);
}

}  // namespace velk
