#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

// One column of tof_data_table as declared.
struct TofColumn {
  std::string_view field;    // record field and export key ("cycleId", "class_")
  std::string_view sqlName;  // SQL column name ("cycle_id", "class")
  std::string_view sqlType;  // "INTEGER", "TEXT" or "REAL"
  bool nullable;
  bool primaryKeyAutoIncrement;
};

// The declaration of tof_data_table: name, columns in declaration order and primary key.
struct TofDataTable {
  static constexpr std::string_view name = "tof_data_table";
  static const std::array<TofColumn, kTofColumnCount>& columns();
  static const std::vector<std::string_view>& primaryKey();
  // Position of a column in declaration order, by SQL name.
  static std::optional<std::size_t> indexOf(std::string_view sqlName);

  // The CREATE TABLE statement built from the declaration.
  static std::string createStatement();
};

// Writes an identifier between double quotes, doubling any quote inside.
std::string quoteIdentifier(std::string_view name);

}  // namespace velk
