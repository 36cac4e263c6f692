#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/point2.h"

namespace velk {

// What tag positioning (either mode) writes: a tag's raw position, truncated toward zero, into
// the columns xu, yu, zu of its slot's period row of a stored cycle.
class RawPositionWriter {
 public:
  virtual ~RawPositionWriter() = default;
  // Writes each point that is not the origin. Throws std::out_of_range for a slot outside 0..3
  // (once a point needs it) and std::domain_error for a value that is not finite. False when a
  // write failed to run (already a diagnostic line).
  virtual bool writeRawPosition(std::int64_t cycleId, const std::string& tagId,
                                const std::vector<Point2>& points, double z, std::int64_t slot) = 0;
};

}  // namespace velk
