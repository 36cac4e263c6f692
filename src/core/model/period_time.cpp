/*
 * Places a row on a time axis: cycle 12, period 3 with base 10 gives 175.
 */
#include "core/model/period_time.h"

namespace velk {

double periodTime(const MeasurementRow& row, std::int64_t baseCycle) {
  const std::int64_t t =
      (row.cycleId - baseCycle) * kCycleTimeUnits + row.periodId.value_or(0) * kPeriodTimeUnits;
  return static_cast<double>(t);
}

}  // namespace velk
