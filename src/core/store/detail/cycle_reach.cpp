/*
 * Keeps the first row ids of the latest committed cycles and derives from them the lowest row id
 * still in reach.
 */
#include "core/store/detail/cycle_reach.h"

#include <algorithm>

namespace velk {

void CycleReach::startAt(std::int64_t firstId) {
  processFirstId_ = firstId;
  fromId_ = firstId;
}

void CycleReach::cycleCommitted(std::int64_t firstId) {
  recentCycleFirstIds_.push_back(firstId);
  if (recentCycleFirstIds_.size() > cyclesInReach_) recentCycleFirstIds_.pop_front();
  // Until enough cycles are committed, the reach starts at the process's first row. With a reach
  // of 3 and cycles starting at 10, 14, 18 and 22, it then moves to 14.
  if (recentCycleFirstIds_.size() == cyclesInReach_)
    fromId_ = std::max(processFirstId_, recentCycleFirstIds_.front());
}

std::optional<std::int64_t> cycleIdOf(const std::vector<RowValues>& rows) {
  for (const RowValues& row : rows)
    if (const std::int64_t* cycle = presentValue(row.cycleId)) return *cycle;
  return std::nullopt;
}

}  // namespace velk
