#pragma once

#include <cstdint>

#include "core/model/measurement_row.h"

namespace velk::test {

// A tag row with a raw position.
inline MeasurementRow rawRow(std::int64_t cycle, std::int64_t period, std::int64_t xu,
                             std::int64_t yu) {
  MeasurementRow row;
  row.cycleId = cycle;
  row.periodId = period;
  row.did = "0A1BFF";
  row.xu = xu;
  row.yu = yu;
  return row;
}

// A tag row without a raw position.
inline MeasurementRow plainRow(std::int64_t cycle, std::int64_t period) {
  MeasurementRow row;
  row.cycleId = cycle;
  row.periodId = period;
  row.did = "0A1BFF";
  return row;
}

}  // namespace velk::test
