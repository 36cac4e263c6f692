#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk::cli {

// A command-line time in seconds ("90", "12.5", "0.08") as whole microseconds, rounded to the
// nearest. Nothing for anything else: empty, a sign, not a number, infinite, or beyond about
// 290,000 years.
std::optional<std::int64_t> secondsOptionMicros(const std::string& text);

}  // namespace velk::cli
