#pragma once

#include <string>

namespace velk {

// An anchor the survey located, in the survey's frame (lengths in the table's distance unit): what
// the survey gives the stages after it and what leaves velk as the layout.
struct LocatedAnchor {
  std::string id;
  double x = 0.0;
  double y = 0.0;
  bool operator==(const LocatedAnchor&) const = default;
};

}  // namespace velk
