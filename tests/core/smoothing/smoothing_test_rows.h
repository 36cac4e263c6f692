#pragma once

#include <cstdint>

#include "core/store/tof_data.h"

namespace velk::test {

// A tag row with a raw position.
inline TofData rawRow(std::int64_t cycle, std::int64_t period, std::int64_t xu, std::int64_t yu) {
  TofData row;
  row.cycleId = cycle;
  row.periodId = period;
  row.did = "0A1BFF";
  row.xu = xu;
  row.yu = yu;
  return row;
}

// A tag row without a raw position.
inline TofData plainRow(std::int64_t cycle, std::int64_t period) {
  TofData row;
  row.cycleId = cycle;
  row.periodId = period;
  row.did = "0A1BFF";
  return row;
}

}  // namespace velk::test
