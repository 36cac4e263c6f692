#pragma once

#include <cstdint>
#include <string>

namespace velk {

// A tag's latest accepted raw position, as solved (not truncated). A value on its own, so that
// readers of positions (the screens) need not know the stage that solves them.
struct TagPosition {
  std::string tagId;
  double x = 0.0;
  double y = 0.0;
  std::int64_t cycleId = 0;
};

}  // namespace velk
