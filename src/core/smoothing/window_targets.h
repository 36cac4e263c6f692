#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

// Decisions of the smoothing passes that depend on the window's rows alone.

// The rows that carry a raw position (xu present), in the same order.
std::vector<MeasurementRow> rowsWithRawPosition(const std::vector<MeasurementRow>& rows);

// The distinct cycle ids of the rows, in order of first appearance.
std::vector<std::int64_t> distinctCycles(const std::vector<MeasurementRow>& rows);

// The first fit of a tag smooths the third-last cycle that has raw positions, so that two later
// cycles anchor the end of the quadratic; it needs at least five such cycles.
std::optional<std::int64_t> initialTarget(const std::vector<std::int64_t>& cycles);

// How many of `cycles` lie before and after `target`.
struct CyclesAround {
  std::size_t before = 0;
  std::size_t after = 0;
};
CyclesAround countCyclesAround(const std::vector<std::int64_t>& cycles, std::int64_t target);

// The first row of `rows` with the given cycle id.
const MeasurementRow* firstRowOfCycle(const std::vector<MeasurementRow>& rows, std::int64_t cycle);

}  // namespace velk
