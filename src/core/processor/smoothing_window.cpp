/*
 * Rebuilds a device's smoothing window from its stored rows: the rows with a raw position, the
 * cycles they span and the first row of each cycle.
 */
#include "core/processor/smoothing_window.h"

#include "core/smoothing/window_targets.h"

namespace velk {

const SmoothingWindow& SmoothingWindowCache::store(const std::string& did, std::int64_t lastCycle,
                                                   const std::vector<TofData>& rows) {
  Entry& entry = windows_[did];
  entry.lastCycle = lastCycle;
  entry.revision = revision(did);
  SmoothingWindow& window = entry.window;
  window.positioned = rowsWithRawPosition(rows);
  window.cycles = distinctCycles(window.positioned);
  window.firstOfCycle.clear();
  // Goes through all rows, not just the positioned ones; rows of cycles 4, 4 and 5 leave two
  // entries.
  for (const TofData& row : rows) {
    if (window.firstRowOfCycle(row.cycleId) == nullptr) window.firstOfCycle.push_back(row);
  }
  window.empty = rows.empty();
  return window;
}

}  // namespace velk
