#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

// What one anchor heard of one tag in a ranging packet of the open cycle.
struct AnchorHearing {
  std::string anchorId;
  std::int64_t cycleId = 0;  // the packet's
  std::string tagId;
  std::vector<int> tofs;  // the tag entry's ranging values, one per slot
};

// A cycle as it leaves assembly: its rows in table order and, once the layout is known, what the
// surveyed anchors heard in it, in arrival order.
struct CommittedCycle {
  std::vector<RowValues> rows;
  std::vector<AnchorHearing> heard;
};

}  // namespace velk
