#include "cli/seconds_option.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace velk::cli {

std::optional<std::int64_t> secondsOptionMicros(const std::string& text) {
  // Digits and one point only: strtod would also take signs, spaces, hex and "inf".
  bool digit = false;
  int points = 0;
  for (const unsigned char c : text) {
    if (std::isdigit(c)) {
      digit = true;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (!digit || points > 1) return std::nullopt;
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(seconds) || seconds > 9.0e12) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

}  // namespace velk::cli
