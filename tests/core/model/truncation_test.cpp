/*
 * Checks two conversions from double to a 64-bit integer, both of which drop the fraction toward
 * zero. They differ where no integer fits: one clamps to the ends of the range and turns NaN into
 * 0, the other throws std::domain_error.
 */
#include "core/model/truncation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace velk {
namespace {

TEST(TruncateSaturating, TruncatesTowardZeroAndNeverOverflows) {
  EXPECT_EQ(truncateSaturating(12.9), 12);
  EXPECT_EQ(truncateSaturating(-12.9), -12);
  EXPECT_EQ(truncateSaturating(0.0), 0);
  EXPECT_EQ(truncateSaturating(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncateSaturating(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncateSaturating(std::numeric_limits<double>::infinity()),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncateSaturating(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The stored policy has no integer for what cannot be truncated, and says so.
TEST(TruncateToInt64, TruncatesTowardZeroAndRefusesWhatHasNoInteger) {
  EXPECT_EQ(truncateToInt64(12.9), 12);
  EXPECT_EQ(truncateToInt64(-12.9), -12);
  // The lowest 64-bit integer, -2^63, is exact as a double and is accepted. Its positive
  // counterpart 2^63, in the list below, is one past the maximum and must throw.
  EXPECT_EQ(truncateToInt64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 9223372036854775808.0, -1e300}) {
    EXPECT_THROW(truncateToInt64(bad), std::domain_error) << bad;
  }
}

}  // namespace
}  // namespace velk
