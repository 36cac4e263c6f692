/*
 * Buffers smoothed cycles in a list, with a map from device and cycle to the place in it, so that
 * a repeated put() overwrites its entry where it stands. take() empties the list, and recycle()
 * brings its memory back.
 */
#include "core/store/detail/smoothed_write_back.h"

#include <algorithm>

namespace velk {

void SmoothedWriteBack::put(std::int64_t cycleId, const std::string& did,
                            const std::array<std::int64_t, kPeriodsPerCycle>& x,
                            const std::array<std::int64_t, kPeriodsPerCycle>& y,
                            std::int64_t reachFromId) {
  auto& byCycle = index_[did];
  auto [slot, added] = byCycle.emplace(cycleId, pending_.size());
  if (!added) {
    PendingSmoothedCycle& kept = pending_[slot->second];
    kept.x = x;
    kept.y = y;
    kept.reachFromId = reachFromId;
    return;
  }
  pending_.push_back(PendingSmoothedCycle{cycleId, did, x, y, reachFromId});
  // The range still describes the entries before the last take(), so the first new entry starts it
  // afresh.
  if (pending_.size() == 1) {
    firstCycle_ = cycleId;
    lastCycle_ = cycleId;
  }
  firstCycle_ = std::min(firstCycle_, cycleId);
  lastCycle_ = std::max(lastCycle_, cycleId);
}

// Tests the range only, so it may answer true for a cycle not kept: with 5 and 9 kept, a row of
// cycle 7 matches.
bool SmoothedWriteBack::holdsCycleOf(const std::vector<RowValues>& rows) const {
  if (pending_.empty()) return false;
  for (const RowValues& row : rows) {
    const std::int64_t* cycle = presentValue(row.cycleId);
    if (cycle != nullptr && *cycle >= firstCycle_ && *cycle <= lastCycle_) return true;
  }
  return false;
}

std::vector<PendingSmoothedCycle> SmoothedWriteBack::take() {
  std::vector<PendingSmoothedCycle> taken;
  taken.swap(pending_);
  // The places pointed into the list just handed over; the device keys stay for reuse.
  for (auto& byCycle : index_) byCycle.second.clear();
  return taken;
}

void SmoothedWriteBack::recycle(std::vector<PendingSmoothedCycle>& emptied) {
  emptied.clear();
  // Swapped only while nothing new was put since take(), or those entries would be lost.
  if (pending_.empty()) pending_.swap(emptied);  // keeps the capacity
}

}  // namespace velk
