/*
 * Drops the fraction of a double to get a 64-bit integer, checking the range before the cast,
 * which is undefined outside it; one function throws on what does not fit, the other substitutes a
 * number.
 */
#include "core/model/truncation.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/model/sql_value.h"

namespace velk {

std::int64_t truncateToInt64(double value) {
  // 2^63 is exactly representable; every double in [-2^63, 2^63) truncates into range.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) {
    throw std::domain_error("Cannot store " + formatReal(value) + " as an integer");
  }
  return static_cast<std::int64_t>(value);
}

std::int64_t truncateSaturating(double value) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // NaN makes both comparisons below false, so it has to be caught before them.
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace velk
