#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// What cycle assembly writes: an impact a tag reported, onto the event period row (15) of that
// tag in a stored cycle (columns class and params).
class ImpactWriter {
 public:
  virtual ~ImpactWriter() = default;
  // Marks the row as a "hit" with `params`. Throws std::invalid_argument when `did` is missing;
  // a write that fails to run is a diagnostic line of the writer's.
  virtual void writeImpact(std::int64_t cycleId, const std::optional<std::string>& did,
                           const std::string& params) = 0;
};

}  // namespace velk
