#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// A tag entering or leaving a zone, as a session keeps it in a table of its own beside the
// measurement table (which does not change).
struct StoredZoneEvent {
  std::int64_t run = 0;  // the run that recorded it (see session_axis.h)
  std::string tag;
  std::string zone;
  std::string event;  // "enter" or "leave"
  std::int64_t cycleId = 0;
  int periodId = 0;
  std::int64_t sessionTimeMicros = 0;  // the event loop's clock
  // The wall clock, microseconds since 1970 UTC: a live session's; none in a replay.
  std::optional<std::int64_t> wallMicros;
  bool operator==(const StoredZoneEvent&) const = default;
};

}  // namespace velk
