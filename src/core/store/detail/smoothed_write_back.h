#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/protocol/protocol_constants.h"

namespace velk {

// One cycle's smoothed x, y of one device, as the table stores them, not yet written, and the
// first row id the write may reach, as it stood when the values were written.
struct PendingSmoothedCycle {
  std::int64_t cycleId = 0;
  std::string did;
  std::array<std::int64_t, kPeriodsPerCycle> x{};
  std::array<std::int64_t, kPeriodsPerCycle> y{};
  std::int64_t reachFromId = 1;
};

// Smoothed cycles kept back until the next commit (or a flush, or a read of whole rows): the
// smoothing writes the same recent cycles again and again as positions arrive, and only the
// last values of each are ever read. Keeps the newest values of each (cycle, device), in the
// order each was first written.
class SmoothedWriteBack {
 public:
  void put(std::int64_t cycleId, const std::string& did,
           const std::array<std::int64_t, kPeriodsPerCycle>& x,
           const std::array<std::int64_t, kPeriodsPerCycle>& y, std::int64_t reachFromId);
  bool empty() const { return pending_.empty(); }
  // Whether any of `rows` is of a cycle that has values kept back.
  bool holdsCycleOf(const std::vector<RowValues>& rows) const;
  // Hands the kept cycles over, in the order first written, and keeps nothing. Give the emptied
  // list back with recycle(), so that its memory serves the next ones.
  std::vector<PendingSmoothedCycle> take();
  void recycle(std::vector<PendingSmoothedCycle>& emptied);

 private:
  std::vector<PendingSmoothedCycle> pending_;
  // Where each (cycle, device) is in pending_, and the range of their cycles.
  std::unordered_map<std::string, std::unordered_map<std::int64_t, std::size_t>> index_;
  std::int64_t firstCycle_ = 0;
  std::int64_t lastCycle_ = 0;
};

}  // namespace velk
