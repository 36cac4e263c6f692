#pragma once

#include <cstdint>

#include "core/model/measurement_row.h"
#include "core/protocol/protocol_constants.h"

namespace velk {

// One period lasts 5 time units; a cycle of 16 periods lasts 80.
inline constexpr std::int64_t kPeriodTimeUnits = 5;
inline constexpr std::int64_t kCycleTimeUnits = 80;

// The time of a row on the axis of a window whose first row has cycle id `baseCycle`:
// (cycleId - baseCycle) * 80 + periodId * 5, in integers. A row without a period counts as
// period 0.
double periodTime(const MeasurementRow& row, std::int64_t baseCycle);

}  // namespace velk
