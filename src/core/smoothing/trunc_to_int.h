#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace velk {

// A real stored in an INTEGER column: truncated toward zero (12.9 -> 12, -12.9 -> -12). Values
// beyond the integer range saturate and NaN becomes 0, so a wild fit never turns into undefined
// behaviour.
inline std::int64_t truncToInt(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (v < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace velk
