/*
 * Tests candidate anchor positions against anchors already located, and builds, compares and turns
 * those candidates. A position is scored by its mean distance error in whole units; the single
 * test and the four-way mirror trial share that score, so they accept the same positions. Values
 * that cannot be computed travel as an empty optional or as not-a-number until they become
 * kUnmeasurableError. The functions keep no state between calls.
 */
#include "core/survey/anchor_layout.h"

#include "core/model/truncation.h"

#include <cmath>
#include <limits>
#include <optional>

namespace velk {

namespace {

// Mean errors at or above this are not acceptable.
constexpr std::int64_t kAcceptableMeanError = 1000;
// Distances beyond this would overflow the 64-bit squares of the law of cosines.
constexpr double kLargestTriangleSide = 2147483648.0;  // 2^31

// The mean error of a candidate, or nothing when some error or the mean is not finite.
std::optional<std::int64_t> meanDistanceError(Point2 point,
                                              const std::vector<double>& anchorCoordinates) {
  // Integer division drops an incomplete tail: 7 values give 2 triples.
  const std::size_t triples = anchorCoordinates.size() / 3;
  if (triples == 0) return std::nullopt;
  double sum = 0.0;
  for (std::size_t t = 0; t < triples; ++t) {
    const double dx = point.x - anchorCoordinates[3 * t];
    const double dy = point.y - anchorCoordinates[3 * t + 1];
    const double raw = std::fabs(anchorCoordinates[3 * t + 2] - std::sqrt(dx * dx + dy * dy));
    if (!std::isfinite(raw)) return std::nullopt;
    // Errors are rounded before they are summed, which can change the result: 0.5 and 0.4 become 1
    // and 0, their mean 0.5 rounds to 1, while the unrounded mean 0.45 would give 0.
    sum += static_cast<double>(roundHalfUp(raw));
  }
  const double mean = sum / static_cast<double>(triples);
  if (!std::isfinite(mean)) return std::nullopt;
  return roundHalfUp(mean);
}

}  // namespace

// Halves go up for negatives too: -2.5 gives -2.
std::int64_t roundHalfUp(double value) {
  if (std::isnan(value)) return std::numeric_limits<std::int64_t>::max();
  return truncateSaturating(std::floor(value + 0.5));
}

std::pair<bool, std::int64_t> anchorDistanceTest(Point2 point,
                                                 const std::vector<double>& anchorCoordinates) {
  const std::optional<std::int64_t> mean = meanDistanceError(point, anchorCoordinates);
  if (!mean) return {false, kUnmeasurableError};
  // The limit applies to the rounded mean: 999.4 becomes 999 and passes, 999.5 becomes 1000 and
  // fails.
  return {*mean < kAcceptableMeanError, *mean};
}

TriangleCandidate thirdAnchorCandidate(double d01, double d02, double d12) {
  for (double d : {d01, d02, d12}) {
    // Written as a negated comparison so that not-a-number, which fails every ordering test, is
    // refused along with large values.
    if (!(std::fabs(d) < kLargestTriangleSide)) {
      return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    }
  }
  const auto a = static_cast<std::int64_t>(std::trunc(d01));
  const auto b = static_cast<std::int64_t>(std::trunc(d02));
  const auto c = static_cast<std::int64_t>(std::trunc(d12));
  // With each side below 2^31 a square stays below 2^62 and the sum of two below 2^63, so nothing
  // overflows. Sides 3000, 4000 and 5000 give a numerator of 0, hence x2 = 0 and y2 = 4000.
  const std::int64_t numerator = a * a + b * b - c * c;
  TriangleCandidate candidate;
  candidate.x2 = static_cast<double>(numerator) / static_cast<double>(2 * a);
  // Distances that break the triangle inequality make the difference negative; the absolute value
  // keeps the root real.
  candidate.y2 = std::sqrt(std::fabs(static_cast<double>(b * b) - candidate.x2 * candidate.x2));
  return candidate;
}

bool isWellShapedTriangle(const TriangleCandidate& candidate, double d02, double d12) {
  const double height = std::fabs(candidate.y2);
  return height >= 0.5 * d02 && height >= 0.5 * d12;
}

// Errors of 1400, 300, 2100 and 300 choose index 1, while lastAcceptable ends at index 3.
AnchorTrialOutcome chooseAnchorTrial(double x, double y,
                                     const std::vector<double>& anchorCoordinates) {
  AnchorTrialOutcome outcome;
  outcome.trials = {Point2{x, y}, Point2{-x, y}, Point2{-x, -y}, Point2{x, -y}};
  std::optional<std::size_t> best;
  std::optional<std::int64_t> bestError;
  for (std::size_t k = 0; k < outcome.trials.size(); ++k) {
    const std::optional<std::int64_t> mean =
        meanDistanceError(outcome.trials[k], anchorCoordinates);
    outcome.errors[k] = mean.value_or(kUnmeasurableError);
    outcome.acceptable[k] = mean && *mean < kAcceptableMeanError;
    if (outcome.acceptable[k]) {
      outcome.anyAcceptable = true;
      outcome.lastAcceptable = outcome.trials[k];
    }
    // Strictly smaller only: among equal errors the first trial stays chosen.
    if (mean && (!bestError || *mean < *bestError)) {
      best = k;
      bestError = mean;
    }
  }
  // Index 0 is also the answer when no trial could be measured, so callers must check
  // anyAcceptable before relying on the choice.
  outcome.chosenIndex = best.value_or(0);
  return outcome;
}

Point2 rotatePoint(Point2 point, double theta) {
  const double cosine = std::cos(theta);
  const double sine = std::sin(theta);
  return Point2{point.x * cosine - point.y * sine, point.x * sine + point.y * cosine};
}

void normalizeAnchorFrame(std::vector<Point2>& positions) {
  if (positions.empty()) return;
  const Point2 origin = positions.front();
  for (Point2& p : positions) p = Point2{p.x - origin.x, p.y - origin.y};
  if (positions.size() < 2) return;
  // The angle is taken after the move, as it must be the second anchor's direction seen from the
  // origin. A second anchor at (0, 500) gives theta = -90 degrees and lands on (500, 0).
  const double theta = -std::atan2(positions[1].y, positions[1].x);
  for (Point2& p : positions) p = rotatePoint(p, theta);
}

std::string anchorParameterLine(const std::string& did, Point2 position, const AdminRecord* info) {
  const int hwId = info ? info->hwId : 0;
  const int vBat = info ? info->sensorsData.vBat : 0;
  const int txPow = info ? info->uwb.txPow : 0;
  const int btPower = info ? info->bt.btPower : 0;
  // A position of (1250.9, -0.7) is written as X : 1250 and Y : 0.
  return "DID:" + did + " X : " + std::to_string(truncateSaturating(position.x)) +
         " Y : " + std::to_string(truncateSaturating(position.y)) +
         " Z : 110 HWID: " + std::to_string(hwId) + " VBAT: " + std::to_string(vBat) +
         " UWBPower: " + std::to_string(txPow) + " BTPower: " + std::to_string(btPower);
}

}  // namespace velk
