#pragma once

#include "core/model/point2.h"

namespace velk {

// The operator's alignment of the surveyed layout to the room: an optional mirror (y -> -y in
// the survey's frame), then a rotation by `rotationRadians`, then a move by (offsetX, offsetY).
// Lengths in millimetres. It changes only what is shown and what leaves the application, never
// the table or the CSV.
struct SiteFrame {
  bool mirrored = false;
  double rotationRadians = 0.0;
  double offsetX = 0.0;
  double offsetY = 0.0;

  Point2 toSite(double surveyX, double surveyY) const;
  Point2 toSurvey(double siteX, double siteY) const;
  bool isIdentity() const;
};

}  // namespace velk
