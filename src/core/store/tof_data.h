#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "core/store/tof_columns.h"

namespace velk {

// A column value: nullopt is SQL NULL.
template <class T>
using Value = std::optional<T>;
// A companion field: nullopt is absent (left out of the statement); a present field holds a
// Value, which may itself be null.
template <class T>
using Field = std::optional<Value<T>>;

// One row as read back from tof_data_table. Absent optional fields stand for SQL NULL.
struct TofData {
#define VELK_TOF_DATA_FIELD(field, sql, type, sqltype, nullable) \
  std::conditional_t<nullable, std::optional<type>, type> field{};
  VELK_TOF_COLUMNS(VELK_TOF_DATA_FIELD)
#undef VELK_TOF_DATA_FIELD

  bool operator==(const TofData&) const = default;
  std::size_t hash() const;
  // "TofData(id: 1, cycleId: 5, periodId: null, ...)" for diagnostics.
  std::string toString() const;
};

// A row under construction: every field absent unless given.
struct TofDataTableCompanion {
#define VELK_TOF_COMPANION_FIELD(field, sql, type, sqltype, nullable) Field<type> field{};
  VELK_TOF_COLUMNS(VELK_TOF_COMPANION_FIELD)
#undef VELK_TOF_COMPANION_FIELD

  // A new companion whose fields are this one's, replaced by every field present in `changes`.
  TofDataTableCompanion copyWith(const TofDataTableCompanion& changes) const;
  bool operator==(const TofDataTableCompanion&) const = default;
  std::string toString() const;
};

}  // namespace velk

template <>
struct std::hash<velk::TofData> {
  std::size_t operator()(const velk::TofData& row) const { return row.hash(); }
};
