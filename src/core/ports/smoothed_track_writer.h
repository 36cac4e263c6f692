#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/protocol/protocol_constants.h"

namespace velk {

// What a smoother (either mode) writes: a tag's smoothed track, the columns x and y of the
// sixteen period rows of one stored cycle, truncated toward zero.
class SmoothedTrackWriter {
 public:
  virtual ~SmoothedTrackWriter() = default;
  // Throws std::domain_error for a value that is not finite (the periods before it are written).
  virtual void writeSmoothedPositions(std::int64_t cycleId, const std::string& did,
                                      const std::array<double, kPeriodsPerCycle>& xs,
                                      const std::array<double, kPeriodsPerCycle>& ys) = 0;
};

}  // namespace velk
