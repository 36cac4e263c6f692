/*
 * Checks a table of texts against secondsOptionMicros: plain decimals give whole microseconds,
 * anything else nullopt.
 */
#include <gtest/gtest.h>

#include "cli/seconds_option.h"

namespace velk::cli {
namespace {

// "0.0000005" is half a microsecond and must give 1, so truncating to 0 would fail.
TEST(SecondsOption, TakesDecimalSecondsOnly) {
  const struct {
    const char* text;
    std::optional<std::int64_t> micros;
  } cases[] = {
      {"0", 0},
      {"90", 90'000'000},
      {"12.5", 12'500'000},
      {".25", 250'000},
      {"3.", 3'000'000},
      {"0.0000005", 1},
      {"", std::nullopt},
      {".", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1e3", std::nullopt},
      {"inf", std::nullopt},
      {"0x10", std::nullopt},
      {" 1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  // EXPECT rather than ASSERT lets later cases run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(secondsOptionMicros(c.text), c.micros) << c.text;
}

}  // namespace
}  // namespace velk::cli
