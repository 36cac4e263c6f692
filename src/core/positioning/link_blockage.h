#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/positioning/robust_fix.h"

namespace velk {

// Which of a tag's links are blocked just now. A body or a wall in the way lengthens a link's
// ranges by the same few hundred millimetres for seconds, so the blocked links of a slot agree
// with each other, and with half of six anchors blocked a position that fits them is as cheap
// as the true one. A link whose range read long beyond its bound at the tag's last positions
// stays suspect: the next slots are solved without it while enough other anchors are left, and
// its residual at their position, still computed, tells when it agrees again.
class LinkBlockage {
 public:
  // A link not confirmed long for this long is trusted again.
  static constexpr double kHoldMs = 1000.0;
  // Slots in a row a link must read long before it is suspect: a reflection lengthens one range,
  // a blockage all of them.
  static constexpr int kLongSlots = 2;

  // Marks the slot's ranges on links blocked at `timeMs`.
  void mark(const std::string& tagId, const std::vector<std::string>& anchorIds,
            std::vector<AnchorRange>& ranges, double timeMs) const;
  // Learns from a slot's fix which links read long: `bounds` per range, the residual beyond
  // which a range is not consistent with the position.
  void learn(const std::string& tagId, const std::vector<std::string>& anchorIds,
             const RobustFix& fix, const std::vector<double>& bounds, double timeMs);

 private:
  static std::string keyOf(const std::string& tagId, const std::string& anchorId);
  struct Link {
    double lastLongMs = 0.0;
    int longSlots = 0;  // in a row
  };
  std::unordered_map<std::string, Link> links_;  // per link that read long
};

}  // namespace velk
