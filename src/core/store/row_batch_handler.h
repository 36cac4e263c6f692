#pragma once

#include <functional>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

// Receives stored rows a batch at a time; returns false to stop.
using RowBatchHandler = std::function<bool(const std::vector<MeasurementRow>&)>;

}  // namespace velk
