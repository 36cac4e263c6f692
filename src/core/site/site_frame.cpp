/*
 * Converts points between the survey's frame and the room's.
 */
#include "core/site/site_frame.h"

#include <cmath>

namespace velk {

// A quarter turn with offset (1200, 0) takes survey (1000, 0) to (1200, 1000).
Point2 SiteFrame::toSite(double surveyX, double surveyY) const {
  const double y = mirrored ? -surveyY : surveyY;
  const double c = std::cos(rotationRadians);
  const double s = std::sin(rotationRadians);
  return {c * surveyX - s * y + offsetX, s * surveyX + c * y + offsetY};
}

// Undoes toSite's steps in reverse: the move, the turn, then the mirror. Another order would not
// lead back to the same point.
Point2 SiteFrame::toSurvey(double siteX, double siteY) const {
  const double dx = siteX - offsetX;
  const double dy = siteY - offsetY;
  const double c = std::cos(rotationRadians);
  const double s = std::sin(rotationRadians);
  const double x = c * dx + s * dy;
  const double y = -s * dx + c * dy;
  return {x, mirrored ? -y : y};
}

bool SiteFrame::isIdentity() const {
  return !mirrored && rotationRadians == 0.0 && offsetX == 0.0 && offsetY == 0.0;
}

}  // namespace velk
