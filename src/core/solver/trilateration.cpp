/*
 * Finds the point whose distances to the anchors fit the measured ones with the least squared
 * error. gpsSolveRun takes a weighted sum of the anchors from gpsStartPoint and lets the
 * three-dimensional simplex minimise the error from there; gpsSolve keeps only the resulting
 * point. Input that cannot be used comes back as NaN rather than as an exception, so callers have
 * to test the result.
 */
#include "core/solver/trilateration.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/solver/fixed_simplex.h"

namespace velk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The square root of the sum, over the first `count` components, of the squared differences.
double distanceOver(const double* a, const double* b, std::size_t count) {
  double sum = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const double d = a[k] - b[k];
    sum += d * d;
  }
  return std::sqrt(sum);
}

}  // namespace

double distance(const std::vector<double>& a, const std::vector<double>& b) {
  if (b.size() < a.size()) return kNaN;
  return distanceOver(a.data(), b.data(), a.size());
}

double error(const std::vector<double>& x, const std::vector<AnchorLocation>& anchorPositions,
             const std::vector<double>& anchorDistances) {
  if (anchorPositions.size() != anchorDistances.size()) return kNaN;
  // An anchor holds three components; a longer `x` would read past its end.
  if (x.size() > std::tuple_size_v<AnchorLocation>) return kNaN;
  double sum = 0.0;
  for (std::size_t i = 0; i < anchorPositions.size(); ++i) {
    const double r =
        distanceOver(x.data(), anchorPositions[i].data(), x.size()) - anchorDistances[i];
    sum += r * r;
  }
  return sum;
}

std::vector<double> gpsStartPoint(const std::vector<double>& anchorDistances,
                                  const std::vector<AnchorLocation>& anchorPositions) {
  if (anchorPositions.size() != anchorDistances.size()) return {kNaN, kNaN, kNaN};
  const double n = static_cast<double>(anchorPositions.size());
  double S = 0.0;
  for (double tof : anchorDistances) S += tof;

  std::vector<double> start{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < anchorPositions.size(); ++i) {
    // A longer measured distance gives a larger weight: distances 1, 2 and 3 make S = 6 and the
    // weights 12 / 5 = 2.4, 12 / 4 = 3 and 12 / 3 = 4. With a single anchor this is 0 / 0, so the
    // start is NaN; with none the loop does not run and the start stays at the origin.
    const double w = (n - 1) * S / (S - anchorDistances[i]);
    for (std::size_t j = 0; j < 3; ++j) start[j] += w * anchorPositions[i][j];
  }
  return start;
}

NelderMeadRun gpsSolveRun(const std::vector<double>& anchorDistances,
                          const std::vector<AnchorLocation>& anchorPositions) {
  if (anchorPositions.size() != anchorDistances.size()) {
    // Nothing to minimise: every value would be NaN until the iteration limit.
    return NelderMeadRun{{kNaN, kNaN, kNaN}, 0, false};
  }
  // error() for a point of three components, as it computes it.
  const std::size_t count = anchorPositions.size();
  const AnchorLocation* locations = anchorPositions.data();
  const double* tofs = anchorDistances.data();
  // The captured pointers refer to the caller's vectors, which outlive the minimisation because it
  // ends before this function returns. The terms are added in the same order as in error(), since
  // another order could round differently and move the result.
  const auto f = [count, locations, tofs](const std::array<double, 3>& x) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      const double r = distanceOver(x.data(), locations[i].data(), 3) - tofs[i];
      sum += r * r;
    }
    return sum;
  };
  const std::vector<double> start = gpsStartPoint(anchorDistances, anchorPositions);
  return runFixedNelderMead<3>(f, std::array<double, 3>{start[0], start[1], start[2]});
}

std::vector<double> gpsSolve(const std::vector<double>& anchorDistances,
                             const std::vector<AnchorLocation>& anchorPositions) {
  return gpsSolveRun(anchorDistances, anchorPositions).point;
}

}  // namespace velk
