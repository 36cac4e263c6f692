#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

// What the anchor survey reads: the ranges anchors reported of each other in the stored
// anchor-to-anchor rows (columns did, dida2a, tof1, tof2, tof7, tof8).
class AnchorRangeReader {
 public:
  virtual ~AnchorRangeReader() = default;
  // tof1, tof2, tof7, tof8 of the 8 newest rows with that did and dida2a; NULL as 0. Throws
  // when the table cannot be read.
  virtual std::vector<std::int64_t> recentAnchorRanges(const std::string& did,
                                                       const std::string& dida2a) = 0;
};

}  // namespace velk
