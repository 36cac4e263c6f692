#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/sql_value.h"
#include "core/model/tof_columns.h"
#include "core/runtime/ordered_map.h"

namespace velk {

// A column value: nullopt is SQL NULL.
template <class T>
using Value = std::optional<T>;
// A companion field: nullopt is absent (left out of the statement); a present field holds a
// Value, which may itself be null.
template <class T>
using Field = std::optional<Value<T>>;

// The value a field holds when it is present and not null; nullptr otherwise.
template <class T>
const T* presentValue(const Field<T>& field) {
  return field && *field ? &**field : nullptr;
}

inline constexpr std::size_t kTofColumnCount = 42;

// A row's map form: the 42 field names ("id", "cycleId", ..., "class_", ...) in declaration
// order, each with its value.
using RowFieldMap = OrderedMap<std::string, SqlValue>;
// A companion's present columns as (SQL name, value) pairs in declaration order; a present null
// is a monostate value.
using ColumnMap = std::vector<std::pair<std::string_view, SqlValue>>;

// One row as read back from tof_data_table. Absent optional fields stand for SQL NULL.
struct MeasurementRow {
#define VELK_TOF_DATA_FIELD(field, sql, type, sqltype, nullable) \
  std::conditional_t<nullable, std::optional<type>, type> field{};
  VELK_TOF_COLUMNS(VELK_TOF_DATA_FIELD)
#undef VELK_TOF_DATA_FIELD

  bool operator==(const MeasurementRow&) const = default;
  std::size_t hash() const;
  // "TofData(id: 1, cycleId: 5, periodId: null, ...)" for diagnostics (the text keeps its name).
  std::string toString() const;
  // The map form: every field under its field name, passed through `converter` when given
  // (absent values enter the converter as monostate).
  RowFieldMap fieldMap(const ValueConverter& converter = {}) const;
};

// A row under construction: every field absent unless given.
struct RowValues {
#define VELK_TOF_COMPANION_FIELD(field, sql, type, sqltype, nullable) Field<type> field{};
  VELK_TOF_COLUMNS(VELK_TOF_COMPANION_FIELD)
#undef VELK_TOF_COMPANION_FIELD

  // A new companion whose fields are this one's, replaced by every field present in `changes`.
  RowValues copyWith(const RowValues& changes) const;
  bool operator==(const RowValues&) const = default;
  // "TofDataTableCompanion(id: absent, cycleId: 5, ...)" for diagnostics (the text keeps its name).
  std::string toString() const;
  // The present columns, from which inserts and updates are built.
  ColumnMap columnMap() const;
  // Which columns are present, a bit per declaration position (tof_sql::columnMask of the
  // column map), without building it.
  std::uint64_t presentColumns() const;
};

}  // namespace velk

template <>
struct std::hash<velk::MeasurementRow> {
  std::size_t operator()(const velk::MeasurementRow& row) const { return row.hash(); }
};
