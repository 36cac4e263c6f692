/*
 * Gives labels their places greedily: the areas of all markers are taken before the first label is
 * placed, then each label claims the first candidate spot that lies inside the bounds and overlaps
 * nothing taken. Earlier requests therefore win contested room.
 */
#include "app/map/label_placement.h"

namespace velk {
namespace {

constexpr double kGap = 3.0;

// Right, left, above, below, then the four corners: the reader looks right of a marker first.
std::vector<ScreenBox> spotsAround(const LabelRequest& r) {
  // With a radius of 6 the label starts 9 pixels from the centre, clear of its own marker's box,
  // which ends at 6.
  const double reach = r.markerRadius + kGap;
  const double w = r.width;
  const double h = r.height;
  const double cx = r.markerX;
  const double cy = r.markerY;
  return {
      {cx + reach, cy - h / 2, w, h},     {cx - reach - w, cy - h / 2, w, h},
      {cx - w / 2, cy - reach - h, w, h}, {cx - w / 2, cy + reach, w, h},
      {cx + reach, cy - reach - h, w, h}, {cx - reach - w, cy - reach - h, w, h},
      {cx + reach, cy + reach, w, h},     {cx - reach - w, cy + reach, w, h},
  };
}

ScreenBox markerBox(const LabelRequest& r) {
  return {r.markerX - r.markerRadius, r.markerY - r.markerRadius, 2 * r.markerRadius,
          2 * r.markerRadius};
}

}  // namespace

std::vector<std::optional<ScreenBox>> placeLabels(const std::vector<LabelRequest>& requests,
                                                  const ScreenBox& bounds) {
  std::vector<ScreenBox> taken;
  taken.reserve(requests.size() * 2);
  // All markers go in before any label, so that an early label cannot cover the marker of a later
  // request.
  for (const auto& request : requests) taken.push_back(markerBox(request));

  std::vector<std::optional<ScreenBox>> placed;
  placed.reserve(requests.size());
  for (const auto& request : requests) {
    std::optional<ScreenBox> chosen;
    for (const ScreenBox& spot : spotsAround(request)) {
      if (!bounds.contains(spot)) continue;
      bool free = true;
      for (const ScreenBox& box : taken) {
        if (spot.intersects(box)) {
          free = false;
          break;
        }
      }
      if (free) {
        chosen = spot;
        break;
      }
    }
    if (chosen) taken.push_back(*chosen);
    // An empty result is pushed too, so that results and requests share their indices.
    placed.push_back(chosen);
  }
  return placed;
}

}  // namespace velk
