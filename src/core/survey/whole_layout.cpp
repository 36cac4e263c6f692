/*
 * Solves all anchor positions together from pairwise ranges, and checks a placed layout against
 * measured pair distances. solveWholeLayout builds starting coordinates from each pair's median,
 * then refines them against the single ranges; it returns nothing when the pairs cannot tie the
 * anchors together. Its frame is arbitrary in shift, turn and mirroring, so only relative
 * positions carry meaning. checkLayout works on positions already placed, and its result, with the
 * misses sorted, feeds the two text functions at the end.
 */
#include "core/survey/whole_layout.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace velk {
namespace {

constexpr double kInlierMm = 60.0;  // three times the ranging noise

// Needs at least one value, and reorders its own copy. For an even count nth_element has put the
// smaller half in front, so its maximum is the lower middle: 4, 1, 3, 2 gives (3 + 2) / 2 = 2.5.
double medianOf(std::vector<double> values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  double m = values[mid];
  if (values.size() % 2 == 0) {
    m = (m + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid))) /
        2.0;
  }
  return m;
}

// Ranges that are too long lose weight faster than ones that are too short, since an indirect
// signal path lengthens a range: a residual of 120 gives 1 / 17, one of -120 gives 1 / 2. Both
// branches meet at 1 on the edge.
double weightOf(double residual) {
  const double u = residual / kInlierMm;
  if (std::abs(u) <= 1.0) return 1.0;
  if (u > 0.0) return 1.0 / (1.0 + 16.0 * (u - 1.0) * (u - 1.0));
  return 1.0 / std::abs(u);
}

}  // namespace

std::optional<std::vector<Point2>> solveWholeLayout(int anchorCount,
                                                    const std::vector<PairRanges>& pairs,
                                                    const std::vector<double>& heightsMm) {
  const int n = anchorCount;
  if (n < 3) return std::nullopt;
  // Any other number of heights makes the solver treat the ranges as distances in the plane.
  const bool heights = heightsMm.size() == static_cast<std::size_t>(n);
  // The vertical part of a pair's distance, squared.
  auto verticalSquare = [&](int a, int b) {
    if (!heights) return 0.0;
    const double dz =
        heightsMm[static_cast<std::size_t>(a)] - heightsMm[static_cast<std::size_t>(b)];
    return dz * dz;
  };
  const double unknown = std::numeric_limits<double>::infinity();
  Eigen::MatrixXd d = Eigen::MatrixXd::Constant(n, n, unknown);
  std::vector<int> degree(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) d(i, i) = 0.0;
  for (const PairRanges& pair : pairs) {
    if (pair.a < 0 || pair.b < 0 || pair.a >= n || pair.b >= n || pair.a == pair.b) continue;
    std::vector<double> good;
    for (double r : pair.ranges)
      if (std::isfinite(r) && r > 0.0) good.push_back(r);
    if (good.empty()) continue;
    // The start takes the pair's distance in the plane.
    const double median = medianOf(good);
    // A range of 1000 across a height difference of 600 leaves 800 in the plane. The clamp covers
    // medians smaller than the height difference.
    const double m =
        heights ? std::sqrt(std::max(median * median - verticalSquare(pair.a, pair.b), 0.0))
                : median;
    // Counts a pair once even if it is listed again, so degree is the number of distinct
    // neighbours.
    if (!std::isfinite(d(pair.a, pair.b))) {
      ++degree[static_cast<std::size_t>(pair.a)];
      ++degree[static_cast<std::size_t>(pair.b)];
    }
    d(pair.a, pair.b) = d(pair.b, pair.a) = m;
  }
  // One distance leaves an anchor free on a circle, so each needs two neighbours.
  if (std::any_of(degree.begin(), degree.end(), [](int k) { return k < 2; })) return std::nullopt;

  // Pairs without ranges get the shortest way round through the others, enough for a start.
  Eigen::MatrixXd full = d;
  // k has to stay the outer loop for shortest paths through several anchors to come out right.
  // Measured distances shrink too where a detour is shorter.
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) full(i, j) = std::min(full(i, j), full(i, k) + full(k, j));
  // Two separate triangles pass the neighbour test but remain infinitely far apart and stop here.
  if (!full.allFinite()) return std::nullopt;

  // Classical scaling: the two largest eigenvectors of the double-centred squared distances.
  const Eigen::MatrixXd squared = full.array().square().matrix();
  const Eigen::MatrixXd centre =
      Eigen::MatrixXd::Identity(n, n) - Eigen::MatrixXd::Constant(n, n, 1.0 / n);
  const Eigen::MatrixXd gram = -0.5 * centre * squared * centre;
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(gram);
  if (eigen.info() != Eigen::Success) return std::nullopt;
  const Eigen::VectorXd values = eigen.eigenvalues();  // ascending
  // Two positive eigenvalues are needed to span the plane and for the square roots below; written
  // this way, the test also rejects not-a-number.
  if (!(values(n - 1) > 0.0 && values(n - 2) > 0.0)) return std::nullopt;
  Eigen::VectorXd x = Eigen::VectorXd::Zero(2 * n);
  for (int i = 0; i < n; ++i) {
    x(2 * i) = eigen.eigenvectors()(i, n - 1) * std::sqrt(values(n - 1));
    x(2 * i + 1) = eigen.eigenvectors()(i, n - 2) * std::sqrt(values(n - 2));
  }

  // Reweighted Gauss-Newton over every range; a little damping holds the free frame (a shift
  // and a turn change no distance).
  for (int step = 0; step < 30; ++step) {
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(2 * n, 2 * n);
    Eigen::VectorXd gradient = Eigen::VectorXd::Zero(2 * n);
    for (const PairRanges& pair : pairs) {
      if (pair.a < 0 || pair.b < 0 || pair.a >= n || pair.b >= n || pair.a == pair.b) continue;
      const Eigen::Vector2d diff(x(2 * pair.a) - x(2 * pair.b),
                                 x(2 * pair.a + 1) - x(2 * pair.b + 1));
      const double length = std::sqrt(diff.squaredNorm() + verticalSquare(pair.a, pair.b));
      if (length < 1e-6) continue;
      const Eigen::Vector2d unit = diff / length;  // the plane's part of d(length)
      Eigen::Matrix<double, 4, 1> jacobian;        // d(length)/d(xa, ya, xb, yb)
      jacobian << unit(0), unit(1), -unit(0), -unit(1);
      const int at[4] = {2 * pair.a, 2 * pair.a + 1, 2 * pair.b, 2 * pair.b + 1};
      // Each range is its own equation, so one outlier loses weight without taking the pair's
      // other ranges with it.
      for (double r : pair.ranges) {
        if (!(std::isfinite(r) && r > 0.0)) continue;
        const double residual = r - length;
        const double w = weightOf(residual);
        for (int p = 0; p < 4; ++p) {
          gradient(at[p]) += w * jacobian(p) * residual;
          for (int q = 0; q < 4; ++q) normal(at[p], at[q]) += w * jacobian(p) * jacobian(q);
        }
      }
    }
    // Scales with the matrix, and the floor of 1.0 keeps it positive when no range contributed.
    const double damping = 1e-9 * std::max(normal.trace(), 1.0);
    normal.diagonal().array() += damping;
    const Eigen::VectorXd delta = normal.ldlt().solve(gradient);
    if (!delta.allFinite()) break;
    x += delta;
    // Running out of steps is no failure; the last coordinates are returned.
    if (delta.cwiseAbs().maxCoeff() < 0.01) break;
  }
  if (!x.allFinite()) return std::nullopt;
  std::vector<Point2> result;
  for (int i = 0; i < n; ++i) result.push_back(Point2{x(2 * i), x(2 * i + 1)});
  return result;
}

std::optional<LayoutCheck> checkLayout(const std::vector<PlacedAnchor>& anchors,
                                       const std::vector<PairDistance>& pairs) {
  std::map<std::string, const PlacedAnchor*> where;
  for (const PlacedAnchor& a : anchors) where[a.id] = &a;
  std::map<std::string, std::vector<double>> misses;
  std::optional<LayoutCheck> worst;
  std::vector<PairMiss> named;
  for (const PairDistance& pair : pairs) {
    auto a = where.find(pair.a);
    auto b = where.find(pair.b);
    if (a == where.end() || b == where.end() || !(pair.distanceMm > 0.0)) continue;
    const double plane = std::hypot(a->second->position.x - b->second->position.x,
                                    a->second->position.y - b->second->position.y);
    const double dz = a->second->heightMm - b->second->heightMm;
    const double surveyed = std::sqrt(plane * plane + dz * dz);
    const double miss = std::abs(surveyed - pair.distanceMm);
    misses[pair.a].push_back(miss);
    misses[pair.b].push_back(miss);
    if (!worst || miss > worst->worstMm) worst = LayoutCheck{miss, pair.a, pair.b, pair.a, {}};
    // Ignores height, so a pair surveyed one above the other is named even when its miss is small.
    const bool coincident = plane < kLayoutDisagreementMm && pair.distanceMm > kCoincidentRangeMm;
    if (miss > kLayoutDisagreementMm || coincident)
      named.push_back(PairMiss{pair.a, pair.b, surveyed, pair.distanceMm, miss, coincident});
  }
  if (!worst) return std::nullopt;
  // A misplaced anchor tends to miss in many of its pairs, its partner mainly in one. Misses of
  // 500, 480, 510 have the median 500 and 500, 10, 20 have 20, so the first anchor is the suspect;
  // a tie keeps worstA.
  auto typical = [&](const std::string& id) { return medianOf(misses[id]); };
  worst->suspect = typical(worst->worstB) > typical(worst->worstA) ? worst->worstB : worst->worstA;
  // layoutWarningLine reads the first entry, so coincident pairs must lead; equal misses keep the
  // input order.
  std::stable_sort(named.begin(), named.end(), [](const PairMiss& x, const PairMiss& y) {
    if (x.coincident != y.coincident) return x.coincident;
    return x.missMm > y.missMm;
  });
  worst->misses = std::move(named);
  return worst;
}

namespace {

std::string mm(double value) {
  return std::to_string(static_cast<long long>(std::llround(value)));
}

}  // namespace

std::string layoutWarningLine(const LayoutCheck& check) {
  if (check.coincident()) {
    const PairMiss& pair = check.misses.front();
    return "layout disagrees with the ranges: anchors " + pair.a + " and " + pair.b +
           " are surveyed at one place (" + mm(pair.surveyedMm) + " mm apart) but range " +
           mm(pair.measuredMm) + " mm apart; survey again";
  }
  const std::string other = check.suspect == check.worstA ? check.worstB : check.worstA;
  return "layout disagrees with the ranges: anchor " + check.suspect + " is " + mm(check.worstMm) +
         " mm off its measured distance to " + other + "; survey again";
}

// Follows the sorted order and gives an empty list when the check named no pair, even though a
// worst pair exists.
std::vector<std::string> layoutPairLines(const LayoutCheck& check) {
  std::vector<std::string> lines;
  for (const PairMiss& pair : check.misses) {
    lines.push_back("anchors " + pair.a + " and " + pair.b + ": surveyed " + mm(pair.surveyedMm) +
                    " mm apart, their ranges " + mm(pair.measuredMm) + " mm (" + mm(pair.missMm) +
                    " mm off)");
  }
  return lines;
}

}  // namespace velk
