#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/model/measurement_row.h"

namespace velk {

// One result row: column label -> SQL value.
using ResultRow = std::unordered_map<std::string, SqlValue>;

// The 42 values of a row in declaration order.
using TofColumnValues = std::array<SqlValue, kTofColumnCount>;

// Builds a MeasurementRow from a result row. With a prefix, column c is read from "prefix.c",
// otherwise from "c". NULL becomes an absent field. Throws std::invalid_argument when a label is
// missing, id or cycle_id is NULL, or a value cannot be read as its column's type.
MeasurementRow readMeasurementRow(const ResultRow& row,
                                  std::optional<std::string_view> tablePrefix = {});

// The same from values already in declaration order (a statement that selects all 42 columns).
MeasurementRow rowFromColumns(const TofColumnValues& values);

}  // namespace velk
