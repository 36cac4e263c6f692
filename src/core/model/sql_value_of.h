#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/sql_value.h"

namespace velk {

// A column's value read loosely, for the small tables beside the measurement table: the integer
// or the text it holds, nothing (or empty) for any other type.
inline std::optional<std::int64_t> integerOf(const SqlValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  return std::nullopt;
}

inline std::string textOf(const SqlValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

}  // namespace velk
