#pragma once

#include <cstdint>

namespace velk {

// Truncates toward zero to a 64-bit integer, as INTEGER columns store coordinates. Throws
// std::domain_error for NaN, infinities and values outside the 64-bit range, which have no
// integer to truncate to.
std::int64_t truncateToInt64(double value);

// Truncates toward zero for text that must always show a number (the anchor parameter lines):
// values beyond the 64-bit range saturate to its ends and NaN gives 0.
std::int64_t truncateSaturating(double value);

}  // namespace velk
