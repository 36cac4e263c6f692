/*
 * Formats a microsecond count since the Unix epoch as UTC text, cutting the fraction to whole
 * milliseconds.
 */
#include "core/runtime/utc_text.h"

#include <cstdio>
#include <ctime>

namespace velk {

std::string isoUtcText(std::int64_t microsSinceEpoch) {
  std::int64_t seconds = microsSinceEpoch / 1'000'000;
  std::int64_t micros = microsSinceEpoch % 1'000'000;
  // Division truncates toward zero, so a negative remainder borrows a second: -1 becomes second -1
  // plus 999999, printed as 23:59:59.999.
  if (micros < 0) {
    micros += 1'000'000;
    --seconds;
  }
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(micros / 1000));
  return text;
}

}  // namespace velk
