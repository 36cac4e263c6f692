#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"

namespace velk::test {

// A per-period row of a device in a cycle.
inline RowValues periodRow(std::int64_t cycle, const std::string& did, std::int64_t period) {
  RowValues row;
  row.cycleId = cycle;
  row.did = did;
  row.periodId = period;
  return row;
}

// An anchor-to-anchor row: `did` is the other anchor, `dida2a` the measuring one.
inline RowValues a2aRow(std::int64_t cycle, const std::string& did, const std::string& dida2a,
                        Value<std::int64_t> tof1, Value<std::int64_t> tof2,
                        Value<std::int64_t> tof7, Value<std::int64_t> tof8) {
  RowValues row;
  row.cycleId = cycle;
  row.did = did;
  row.dida2a = dida2a;
  row.tof1 = tof1;
  row.tof2 = tof2;
  row.tof7 = tof7;
  row.tof8 = tof8;
  return row;
}

// All 16 period rows of a device in a cycle.
inline std::vector<RowValues> cycleRows(std::int64_t cycle, const std::string& did) {
  std::vector<RowValues> rows;
  for (std::int64_t p = 0; p < 16; ++p) rows.push_back(periodRow(cycle, did, p));
  return rows;
}

struct StoreFixture {
  CapturedDiagnostics diagnostics;
  MeasurementStore db{diagnostics};
};

}  // namespace velk::test
