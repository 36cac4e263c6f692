#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/model/point2.h"
#include "core/protocol/packets.h"

namespace velk {

// The anchor layout's arithmetic, free of survey state: the survey's steps call
// these with its fields.

// Nearest integer with halves rounded upward: floor(value + 0.5). Values beyond the 64-bit range
// saturate to its ends; not-a-number gives INT64_MAX.
std::int64_t roundHalfUp(double value);

// The error a candidate position is given when it cannot be measured (a coordinate, distance or
// mean that is not a finite number, or no triple at all): never acceptable.
inline constexpr std::int64_t kUnmeasurableError = std::numeric_limits<std::int64_t>::max();

// The distance test of a candidate position against the located anchors. `anchorCoordinates`
// holds one triple (x, y, d) per located anchor, d being that anchor's measured distance to the
// anchor being placed; a trailing incomplete triple is ignored. Each error is |d - planar
// distance| rounded half up, the mean error is their mean rounded the same way, and the
// candidate is acceptable when that mean is below 1000. An error or mean that is not a finite
// number gives {false, kUnmeasurableError}.
std::pair<bool, std::int64_t> anchorDistanceTest(Point2 point,
                                                 const std::vector<double>& anchorCoordinates);

// The third anchor placed by the law of cosines from anchor 0 at the origin and anchor 1 on the
// x axis at distance d01.
struct TriangleCandidate {
  double x2 = 0.0;
  double y2 = 0.0;
};

// The three distances are truncated toward zero to integers a = d01, b = d02, c = d12;
// x2 = (a*a + b*b - c*c) / (2a), the numerator in integer arithmetic and the division in
// floating point, and y2 = sqrt(|b*b - x2*x2|). A distance that is not finite or beyond
// 2^31 gives a not-a-number candidate; a = 0 gives one that is not finite.
TriangleCandidate thirdAnchorCandidate(double d01, double d02, double d12);

// Both base angles of the triangle are at least 30 degrees: |y2| >= 0.5*d02 and |y2| >= 0.5*d12.
bool isWellShapedTriangle(const TriangleCandidate& candidate, double d02, double d12);

// The four mirror images of a solved anchor position, tested against the located anchors.
struct AnchorTrialOutcome {
  // (x, y), (-x, y), (-x, -y), (x, -y), in that order.
  std::array<Point2, 4> trials{};
  // The mean error of each trial (kUnmeasurableError when it cannot be measured).
  std::array<std::int64_t, 4> errors{};
  std::array<bool, 4> acceptable{};
  bool anyAcceptable = false;
  // The last acceptable trial, the one written back into the reply; (0, 0) when there is none.
  Point2 lastAcceptable{};
  // The trial with the smallest error, the first among equal errors; a trial that cannot be
  // measured is never chosen over one that can. When some trial is acceptable, so is this one.
  std::size_t chosenIndex = 0;
  Point2 chosen() const { return trials[chosenIndex]; }
};

AnchorTrialOutcome chooseAnchorTrial(double x, double y,
                                     const std::vector<double>& anchorCoordinates);

// Moves the layout so that positions[0] is the origin, then turns it by theta = -atan2(y, x) of
// positions[1], so that the second anchor lies on the positive x axis. A single position is only
// moved; an empty list is left alone.
void normalizeAnchorFrame(std::vector<Point2>& positions);

// Rotation of one point by theta: (x cos t - y sin t, x sin t + y cos t).
Point2 rotatePoint(Point2 point, double theta);

// The parameter line stored for an anchor at the end of the survey: "DID:" id " X : " x
// " Y : " y " Z : 110 HWID: " hwId " VBAT: " vBat " UWBPower: " txPow " BTPower: " btPower.
// Coordinates are truncated toward zero (not-a-number writes 0, infinities saturate). `info` is
// the anchor's administration packet; without one (nullptr) its four numbers are written as 0.
std::string anchorParameterLine(const std::string& did, Point2 position, const AdminRecord* info);

}  // namespace velk
