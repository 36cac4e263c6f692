#pragma once

#include <cstdint>
#include <optional>

namespace velk {

// What the track smoothing reads of one row of a tag's window: its place in time and its raw
// position, if any. The rest of the row takes no part in any smoothing decision.
struct WindowRow {
  std::int64_t cycleId = 0;
  std::optional<std::int64_t> periodId;
  std::optional<std::int64_t> xu;
  std::optional<std::int64_t> yu;
  bool operator==(const WindowRow&) const = default;
};

}  // namespace velk
