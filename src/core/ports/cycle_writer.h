#pragma once

#include <cstdint>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

// What the pipeline itself writes: each committed cycle's rows (every column assembly filled
// in) and the cycle on the session's time axis, then the commit of what was held back.
class CycleWriter {
 public:
  virtual ~CycleWriter() = default;
  // One transaction with the cycle's rows, whose opening frame arrived at `loopMicros` on the
  // loop's clock. True when the rows are in the table. Throws InvalidDataError for a row the
  // table refuses (nothing of the cycle is written).
  virtual bool insertCycle(const std::vector<RowValues>& rows, std::int64_t loopMicros) = 0;
  // Commits the updates made since the last cycle's commit.
  virtual void flush() = 0;
};

}  // namespace velk
