#pragma once

#include <cstdint>

namespace velk {

// Truncates toward zero to a 64-bit integer, as INTEGER columns store coordinates. Throws
// std::domain_error for NaN, infinities and values outside the 64-bit range, which have no
// integer to truncate to.
std::int64_t truncateToInt64(double value);

}  // namespace velk
