#include "core/store/store_readback.h"

#include "core/store/measurement_store.h"

namespace velk {

// rowCount is defined in measurement_store.cpp, beside the connection it reads.

std::vector<MeasurementRow> StoreReadback::allRows(MeasurementStore& store) {
  std::vector<MeasurementRow> rows;
  store.forEachRowBatch(4096, [&rows](const std::vector<MeasurementRow>& batch) {
    rows.insert(rows.end(), batch.begin(), batch.end());
    return true;
  });
  return rows;
}

}  // namespace velk
