#pragma once

#include <cstdint>
#include <string>

namespace velk {

// What the anchor survey writes: one parameter line per anchor, into the params column of the
// first rows this process stored (an earlier process's rows keep their own survey's lines).
class LayoutWriter {
 public:
  virtual ~LayoutWriter() = default;
  // The id of the first row this process inserted or will insert.
  virtual std::int64_t firstIdOfThisProcess() = 0;
  // Sets the params of row `id`; the number of rows changed (0: no such row yet). Throws when the
  // write cannot be made.
  virtual std::int64_t updateRowParams(std::int64_t id, const std::string& params) = 0;
};

}  // namespace velk
