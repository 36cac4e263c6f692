#pragma once

namespace velk {

// A point in a plane of the installation, millimetres: the layout's (the survey's frame) or the
// room's (the site frame).
struct Point2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point2&) const = default;
};

}  // namespace velk
