#pragma once

#include <cstdint>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

class MeasurementStore;

// What tests and benchmarks read of a store to check what it holds, beyond what the stages and
// the exports ask of it. Production code never includes this header (a build check refuses it).
class StoreReadback {
 public:
  // Number of rows in the table.
  static std::int64_t rowCount(MeasurementStore& store);
  // Every row, ascending id.
  static std::vector<MeasurementRow> allRows(MeasurementStore& store);
};

}  // namespace velk
