/*
 * Plain scans over a window's rows and cycle ids that keep no state and leave their input
 * unchanged.
 */
#include "core/smoothing/window_targets.h"

#include <algorithm>

namespace velk {

std::vector<MeasurementRow> rowsWithRawPosition(const std::vector<MeasurementRow>& rows) {
  std::vector<MeasurementRow> out;
  for (const auto& row : rows) {
    if (row.xu) out.push_back(row);
  }
  return out;
}

std::vector<std::int64_t> distinctCycles(const std::vector<MeasurementRow>& rows) {
  std::vector<std::int64_t> cycles;
  for (const auto& row : rows) {
    if (std::find(cycles.begin(), cycles.end(), row.cycleId) == cycles.end()) {
      cycles.push_back(row.cycleId);
    }
  }
  return cycles;
}

// Picks by position, not by value, so it relies on the order of the list: 4, 5, 6, 7, 8 gives 6.
std::optional<std::int64_t> initialTarget(const std::vector<std::int64_t>& cycles) {
  if (cycles.size() < 5) return std::nullopt;
  return cycles[cycles.size() - 3];
}

// The target itself counts on neither side and need not be in the list.
CyclesAround countCyclesAround(const std::vector<std::int64_t>& cycles, std::int64_t target) {
  CyclesAround around;
  for (std::int64_t c : cycles) {
    if (c < target) ++around.before;
    if (c > target) ++around.after;
  }
  return around;
}

// The pointer refers into `rows` and lasts only as long as that vector is unchanged.
const MeasurementRow* firstRowOfCycle(const std::vector<MeasurementRow>& rows, std::int64_t cycle) {
  for (const auto& row : rows) {
    if (row.cycleId == cycle) return &row;
  }
  return nullptr;
}

}  // namespace velk
