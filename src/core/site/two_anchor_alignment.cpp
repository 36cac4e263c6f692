/*
 * Computes a mirror, a turn and a move in closed form from two pairs of points. Both pairs are
 * checked first, the turn then comes from their directions, and the move last, since it needs the
 * midpoint already turned. Nothing is scaled; both lengths go back to the caller, who can compare
 * them.
 */
#include "core/site/two_anchor_alignment.h"

#include <cmath>

namespace velk {
namespace {

constexpr double kShortestBaselineMm = 1.0;

bool finite(Point2 p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

std::optional<TwoAnchorAlignment> alignByTwoAnchors(Point2 surveyFirst, Point2 surveySecond,
                                                    Point2 siteFirst, Point2 siteSecond,
                                                    bool mirrored) {
  if (!finite(surveyFirst) || !finite(surveySecond) || !finite(siteFirst) || !finite(siteSecond)) {
    return std::nullopt;
  }
  // The mirror comes first in the frame, so the direction to match is the mirrored one.
  const double sign = mirrored ? -1.0 : 1.0;
  const Point2 a{surveyFirst.x, sign * surveyFirst.y};
  const Point2 b{surveySecond.x, sign * surveySecond.y};
  const double surveyDx = b.x - a.x;
  const double surveyDy = b.y - a.y;
  const double siteDx = siteSecond.x - siteFirst.x;
  const double siteDy = siteSecond.y - siteFirst.y;
  const double surveyDistance = std::hypot(surveyDx, surveyDy);
  const double siteDistance = std::hypot(siteDx, siteDy);
  if (surveyDistance < kShortestBaselineMm || siteDistance < kShortestBaselineMm) {
    return std::nullopt;
  }

  // The angle between the two directions, kept in (-pi, pi].
  const double rotation =
      std::atan2(surveyDx * siteDy - surveyDy * siteDx, surveyDx * siteDx + surveyDy * siteDy);
  // Example, mirrored: a surveyed direction (0, 1000) becomes (0, -1000); against a site direction
  // (1000, 0) the cross product is 1e6 and the dot product 0, so the turn is +pi/2.
  const double c = std::cos(rotation);
  const double s = std::sin(rotation);
  const double midX = (a.x + b.x) / 2.0;
  const double midY = (a.y + b.y) / 2.0;
  const double siteMidX = (siteFirst.x + siteSecond.x) / 2.0;
  const double siteMidY = (siteFirst.y + siteSecond.y) / 2.0;

  TwoAnchorAlignment result;
  result.frame.mirrored = mirrored;
  result.frame.rotationRadians = rotation;
  // With surveyed points 1000 mm apart and site points 1010 mm apart, each end misses by 5 mm.
  result.frame.offsetX = siteMidX - (c * midX - s * midY);
  result.frame.offsetY = siteMidY - (s * midX + c * midY);
  result.surveyDistance = surveyDistance;
  result.siteDistance = siteDistance;
  return result;
}

}  // namespace velk
