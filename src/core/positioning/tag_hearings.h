#pragma once

#include <string>
#include <vector>

#include "core/model/committed_cycle.h"
#include "core/positioning/positioning_stage.h"
#include "core/runtime/ordered_map.h"

namespace velk {

// The first hearing of `tagId` by `anchorId` in a committed cycle, or nullptr: both positioning
// stages take an anchor's first ranging of a tag in the cycle.
inline const AnchorHearing* firstHearing(const std::vector<AnchorHearing>& heard,
                                         const std::string& anchorId, const std::string& tagId) {
  for (const AnchorHearing& h : heard) {
    if (h.anchorId == anchorId && h.tagId == tagId) return &h;
  }
  return nullptr;
}

// The tags' latest positions in the order the tags were first positioned.
inline std::vector<TagPosition> positionsInOrder(
    const OrderedMap<std::string, TagPosition>& positions) {
  std::vector<TagPosition> result;
  result.reserve(positions.size());
  for (const auto& [tagId, position] : positions) result.push_back(position);
  return result;
}

}  // namespace velk
