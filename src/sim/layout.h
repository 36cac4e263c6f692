#pragma once

#include <string>
#include <vector>

#include "core/protocol/bytes.h"
#include "sim/geometry.h"
#include "sim/scene_config.h"

namespace velk::sim {

// Device ids: anchors A1 00 01, A1 00 02, ...; tags B7 00 01, B7 00 02, ... Numbering follows the
// order of placement, so the anchor with the lowest id is the first one placed.
IdBytes anchorIdBytes(int index);
IdBytes tagIdBytes(int index);

struct AnchorPlacement {
  IdBytes id{};
  std::string idText;
  Vec3 position;
};

// Anchors on the walls and corners first, then inside the room, as an installer would put them:
// fixed fractions of the room, so a layout depends on the room and not on the seed. Heights spread
// by the configured amount, drawn from the seed.
std::vector<AnchorPlacement> placeAnchors(const SceneConfig& config);

// The plane frame the anchor survey ends in: the anchor with the lowest id at the origin, the
// next lowest on the positive x axis. A rigid motion of the room's floor plan.
class NormalisedFrame {
 public:
  explicit NormalisedFrame(const std::vector<AnchorPlacement>& anchors);
  Vec2 apply(Vec2 roomPoint) const;

 private:
  Vec2 origin_;
  double cos_ = 1.0;
  double sin_ = 0.0;
};

}  // namespace velk::sim
