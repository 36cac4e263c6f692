#pragma once

#include <cstdint>
#include <string>

namespace velk {

// A wall-clock time as ISO 8601 UTC with milliseconds: "2026-12-16T17:04:41.123Z".
std::string isoUtcText(std::int64_t microsSinceEpoch);

}  // namespace velk
