#include "core/positioning/link_blockage.h"

namespace velk {

std::string LinkBlockage::keyOf(const std::string& tagId, const std::string& anchorId) {
  return tagId + '\n' + anchorId;
}

void LinkBlockage::mark(const std::string& tagId, const std::vector<std::string>& anchorIds,
                        std::vector<AnchorRange>& ranges, double timeMs) const {
  for (std::size_t i = 0; i < ranges.size() && i < anchorIds.size(); ++i) {
    const auto it = links_.find(keyOf(tagId, anchorIds[i]));
    ranges[i].suspect = it != links_.end() && it->second.longSlots >= kLongSlots &&
                        timeMs - it->second.lastLongMs <= kHoldMs &&
                        timeMs >= it->second.lastLongMs;
  }
}

void LinkBlockage::learn(const std::string& tagId, const std::vector<std::string>& anchorIds,
                         const RobustFix& fix, const std::vector<double>& bounds, double timeMs) {
  for (std::size_t i = 0; i < anchorIds.size() && i < fix.residuals.size() && i < bounds.size();
       ++i) {
    const std::string key = keyOf(tagId, anchorIds[i]);
    // Reading long marks (or keeps) the link blocked; agreeing, or reading short (the position,
    // not the link, is then what is off), clears it.
    if (fix.residuals[i] > bounds[i]) {
      Link& link = links_[key];
      link.lastLongMs = timeMs;
      ++link.longSlots;
    } else {
      links_.erase(key);
    }
  }
}

}  // namespace velk
