#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace velk {

// What the track smoothing reads of one row of a tag's window: its place in time and its raw
// position, if any, and its row id, which says whether the row is still within the store's
// reach. The rest of the row takes no part in any smoothing decision.
struct WindowRow {
  std::int64_t cycleId = 0;
  std::optional<std::int64_t> periodId;
  std::optional<std::int64_t> xu;
  std::optional<std::int64_t> yu;
  std::int64_t id = 0;
  // Two windows are the same when their rows say the same; which rows said it does not matter.
  bool operator==(const WindowRow& other) const {
    return cycleId == other.cycleId && periodId == other.periodId && xu == other.xu &&
           yu == other.yu;
  }
};

// A smoothing window spans ten cycles: the one it ends at and the nine before.
inline constexpr std::int64_t kWindowCycles = 10;

// The first cycle of the window that ends at `lastCycle` (saturating at the smallest id).
inline std::int64_t firstCycleOfWindow(std::int64_t lastCycle) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  return lastCycle < kMin + (kWindowCycles - 1) ? kMin : lastCycle - (kWindowCycles - 1);
}

}  // namespace velk
