/*
 * Accumulates digits in unsigned arithmetic and checks the range only after the loop.
 */
#include "cli/whole_number_option.h"

namespace velk::cli {

std::optional<std::int64_t> positiveWholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');  // 19 digits fit in 64 bits
  }
  // 9223372036854775808 also has 19 digits, so it passes the length check and is refused here.
  if (parsed == 0 || parsed > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(parsed);
}

}  // namespace velk::cli
