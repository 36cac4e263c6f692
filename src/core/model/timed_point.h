#pragma once

#include <cstdint>

namespace velk {

// A tag's position in the survey's frame (millimetres) with the session time it belongs to: a
// point of a trail, as the map draws it and as a session read back at a moment gives it.
struct TimedPoint {
  std::int64_t timeMicros = 0;
  double x = 0.0;
  double y = 0.0;
  bool operator==(const TimedPoint&) const = default;
};

}  // namespace velk
