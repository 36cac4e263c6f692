#include "sim/layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "sim/random.h"

namespace velk::sim {
namespace {

// Fractions of the room's width and depth. The first three make a wide triangle, so that even a
// three-anchor scene can be surveyed; the lowest id and the next are not level with each other,
// so the normalised frame is a real rotation of the room's.
constexpr std::array<Vec2, 16> kAnchorSpots = {{
    {0.04, 0.07},
    {0.62, 0.93},
    {0.96, 0.10},
    {0.05, 0.90},
    {0.95, 0.88},
    {0.40, 0.45},
    {0.50, 0.05},
    {0.03, 0.50},
    {0.97, 0.52},
    {0.75, 0.55},
    {0.25, 0.28},
    {0.30, 0.95},
    {0.20, 0.70},
    {0.80, 0.25},
    {0.60, 0.22},
    {0.15, 0.12},
}};

IdBytes idBytes(std::uint8_t family, int index) {
  if (index < 0 || index > 254) throw std::out_of_range("device index");
  return {family, 0x00, static_cast<std::uint8_t>(index + 1)};
}

}  // namespace

IdBytes anchorIdBytes(int index) {
  return idBytes(0xA1, index);
}
IdBytes tagIdBytes(int index) {
  return idBytes(0xB7, index);
}

std::vector<AnchorPlacement> placeAnchors(const SceneConfig& config) {
  Random heights = Random::forStream(config.seed, streams::kHeights);
  std::vector<AnchorPlacement> anchors;
  for (int i = 0; i < config.anchorCount; ++i) {
    const Vec2 spot = kAnchorSpots.at(static_cast<std::size_t>(i));
    const double offset = config.anchorHeightSpreadMm * (heights.uniform() - 0.5);
    AnchorPlacement anchor;
    anchor.id = anchorIdBytes(i);
    anchor.idText = deviceIdText(anchor.id);
    anchor.position = {spot.x * config.roomWidthMm, spot.y * config.roomDepthMm,
                       config.anchorHeightMm + offset};
    anchors.push_back(anchor);
  }
  return anchors;
}

NormalisedFrame::NormalisedFrame(const std::vector<AnchorPlacement>& anchors) {
  if (anchors.size() < 2) throw std::invalid_argument("a frame needs two anchors");
  std::vector<const AnchorPlacement*> byId;
  for (const auto& a : anchors) byId.push_back(&a);
  // Text order of the ids, as the survey sorts them.
  std::sort(byId.begin(), byId.end(),
            [](const auto* a, const auto* b) { return a->idText < b->idText; });
  origin_ = {byId[0]->position.x, byId[0]->position.y};
  const double angle =
      -std::atan2(byId[1]->position.y - origin_.y, byId[1]->position.x - origin_.x);
  cos_ = std::cos(angle);
  sin_ = std::sin(angle);
}

Vec2 NormalisedFrame::apply(Vec2 p) const {
  const double x = p.x - origin_.x;
  const double y = p.y - origin_.y;
  return {x * cos_ - y * sin_, x * sin_ + y * cos_};
}

}  // namespace velk::sim
