#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk::cli {

// What a positive whole-number option takes, as its usage error says it.
inline constexpr const char* kPositiveWholeNumber = "a whole number from 1 to 9223372036854775807";

// A whole number from 1 to the largest int64, in decimal digits only (no sign, no spaces): the
// chunk size and the baud rate accept every such value, so no range is left for surprises.
std::optional<std::int64_t> positiveWholeNumber(const std::string& text);

}  // namespace velk::cli
