#pragma once

#include <optional>
#include <vector>

namespace velk {

// A rectangle on screen, in pixels, y down.
struct ScreenBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool intersects(const ScreenBox& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
           other.y < y + height;
  }
  bool contains(const ScreenBox& other) const {
    return other.x >= x && other.y >= y && other.x + other.width <= x + width &&
           other.y + other.height <= y + height;
  }
  bool operator==(const ScreenBox&) const = default;
};

// A label that wants a place beside its marker.
struct LabelRequest {
  double markerX = 0.0;  // the marker's centre
  double markerY = 0.0;
  double markerRadius = 0.0;
  double width = 0.0;  // the label's text size
  double height = 0.0;
  bool operator==(const LabelRequest&) const = default;
};

// Places labels one after the other, in the order given (most important first), each at the first
// of a few spots around its marker that overlaps no label placed before it, no marker and lies
// inside `bounds`. A label with no free spot gets none: the map shows it on hover instead. So no
// two placed labels ever overlap, and no label hides a marker.
std::vector<std::optional<ScreenBox>> placeLabels(const std::vector<LabelRequest>& requests,
                                                  const ScreenBox& bounds);

}  // namespace velk
