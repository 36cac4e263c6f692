#include "core/solver/trilateration.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/solver/fixed_simplex.h"

namespace velk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Up to this many anchors (the most a cycle reports), a solve lays them out to compute their
// residuals side by side.
constexpr std::size_t kLaidOutAnchors = 16;

// The square root of the sum, over the first `count` components, of the squared differences.
double distanceOver(const double* a, const double* b, std::size_t count) {
  double sum = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const double d = a[k] - b[k];
    sum += d * d;
  }
  return std::sqrt(sum);
}

// trilaterationRun's minimisation with at most kLaidOutAnchors anchors laid out one coordinate
// after the other: their squared residuals are independent of each other and are computed side by
// side (the square roots included), and only their sum runs in anchor order, so every value is
// error()'s. The places beyond the anchors are computed too, and left out of the sum: a loop of a
// fixed length is the one the compiler turns into vector instructions.
NelderMeadRun solveLaidOut(const std::vector<double>& anchorDistances,
                           const std::vector<AnchorLocation>& anchorPositions,
                           const std::array<double, 3>& from) {
  const std::size_t count = anchorPositions.size();
  std::array<double, kLaidOutAnchors> ax{}, ay{}, az{}, tof{};
  for (std::size_t i = 0; i < count; ++i) {
    ax[i] = anchorPositions[i][0];
    ay[i] = anchorPositions[i][1];
    az[i] = anchorPositions[i][2];
    tof[i] = anchorDistances[i];
  }
  const auto f = [&ax, &ay, &az, &tof, count](const std::array<double, 3>& x) {
    std::array<double, kLaidOutAnchors> squared;
    for (std::size_t i = 0; i < kLaidOutAnchors; ++i) {
      const double dx = x[0] - ax[i];
      const double dy = x[1] - ay[i];
      const double dz = x[2] - az[i];
      // distanceOver's sum starts at 0.0, and 0.0 + dx * dx is dx * dx exactly.
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz) - tof[i];
      squared[i] = r * r;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += squared[i];
    return sum;
  };
  return runFixedNelderMead<3>(f, from);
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

NelderMeadRun trilaterationRun(const std::vector<double>& anchorDistances,
                               const std::vector<AnchorLocation>& anchorPositions) {
  if (anchorPositions.size() != anchorDistances.size()) {
    // Nothing to minimise: every value would be NaN until the iteration limit.
    return NelderMeadRun{{kNaN, kNaN, kNaN}, 0, false};
  }
  const std::vector<double> start = gpsStartPoint(anchorDistances, anchorPositions);
  const std::array<double, 3> from{start[0], start[1], start[2]};
  const std::size_t count = anchorPositions.size();
  if (count > kLaidOutAnchors) {
    // error() for a point of three components, as it computes it.
    const AnchorLocation* locations = anchorPositions.data();
    const double* tofs = anchorDistances.data();
    return runFixedNelderMead<3>(
        [count, locations, tofs](const std::array<double, 3>& x) {
          double sum = 0.0;
          for (std::size_t i = 0; i < count; ++i) {
            const double r = distanceOver(x.data(), locations[i].data(), 3) - tofs[i];
            sum += r * r;
          }
          return sum;
        },
        from);
  }
  return solveLaidOut(anchorDistances, anchorPositions, from);
}

std::vector<double> trilaterate(const std::vector<double>& anchorDistances,
                                const std::vector<AnchorLocation>& anchorPositions) {
  return trilaterationRun(anchorDistances, anchorPositions).point;
}

}  // namespace velk
