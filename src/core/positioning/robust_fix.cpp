#include "core/positioning/robust_fix.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velk {
namespace {

using Vec2 = Eigen::Vector2d;

double distanceTo(const AnchorRange& r, const Vec2& p) {
  const double dx = p.x() - r.x;
  const double dy = p.y() - r.y;
  return std::sqrt(dx * dx + dy * dy + r.dz * r.dz);
}

double residualAt(const AnchorRange& r, const Vec2& p) {
  return r.range - distanceTo(r, p);
}

// How much noisier than the settings' ranges this one is.
double scaleOf(const AnchorRange& r, const RobustFixSettings& settings) {
  return r.sigmaMm > 0.0 ? r.sigmaMm / settings.rangeSigmaMm : 1.0;
}

// The loss of one residual (measured minus predicted), in units of the inlier bound: quadratic
// inside; a range that reads long costs a little more and then no more, however long; one that
// reads short keeps growing, since no path is shorter than the straight one.
double lossOf(double residual, double bound) {
  const double u = residual / bound;
  if (std::abs(u) <= 1.0) return u * u;
  if (u > 0.0) return 1.0 + 0.25 * std::min(u - 1.0, 1.0);
  return 2.0 * std::abs(u) - 1.0;
}

double totalLoss(const std::vector<AnchorRange>& ranges, const Vec2& p,
                 const RobustFixSettings& settings) {
  double sum = 0.0;
  for (const AnchorRange& r : ranges)
    sum += lossOf(residualAt(r, p), settings.inlierMm * scaleOf(r, settings));
  return sum;
}

// The squared distance in the plane that a range and its vertical offset leave.
double planeSquare(const AnchorRange& r) {
  return r.range * r.range - r.dz * r.dz;
}

// The position whose distances to three anchors match their ranges, from the two linear
// equations the circles' differences give; nothing for anchors in a line.
std::optional<Vec2> threeAnchorFit(const AnchorRange& a, const AnchorRange& b,
                                   const AnchorRange& c) {
  Eigen::Matrix2d m;
  m << 2.0 * (b.x - a.x), 2.0 * (b.y - a.y), 2.0 * (c.x - a.x), 2.0 * (c.y - a.y);
  const double na = a.x * a.x + a.y * a.y;
  const Vec2 rhs(planeSquare(a) - planeSquare(b) + (b.x * b.x + b.y * b.y) - na,
                 planeSquare(a) - planeSquare(c) + (c.x * c.x + c.y * c.y) - na);
  const double det = m.determinant();
  const double scale = m.cwiseAbs().maxCoeff();
  if (!(std::abs(det) > 1e-6 * scale * scale)) return std::nullopt;
  const Vec2 p = m.inverse() * rhs;
  if (!p.allFinite()) return std::nullopt;
  return p;
}

// What the prior says of a candidate: nothing without one, or for a covariance that is no
// covariance; otherwise the squared Mahalanobis distance as a share of the gate, capped at the
// gate, times the prior's weight.
double priorCost(const std::optional<PositionPrior>& prior, const Vec2& p,
                 const RobustFixSettings& settings) {
  if (!prior) return 0.0;
  const double det = prior->covXX * prior->covYY - prior->covXY * prior->covXY;
  if (!(det > 0.0) || !(prior->covXX > 0.0)) return 0.0;
  const double dx = p.x() - prior->x;
  const double dy = p.y() - prior->y;
  const double distance =
      (prior->covYY * dx * dx - 2.0 * prior->covXY * dx * dy + prior->covXX * dy * dy) / det;
  if (!std::isfinite(distance)) return 0.0;
  return settings.priorWeight * std::min(distance / settings.priorGate, 1.0);
}

bool insideGate(const PositionPrior& prior, const Vec2& p, const RobustFixSettings& settings) {
  const double det = prior.covXX * prior.covYY - prior.covXY * prior.covXY;
  if (!(det > 0.0)) return true;
  const double dx = p.x() - prior.x;
  const double dy = p.y() - prior.y;
  const double distance =
      (prior.covYY * dx * dx - 2.0 * prior.covXY * dx * dy + prior.covXX * dy * dy) / det;
  return !(distance > settings.priorGate);
}

// The standard deviation of a position from these anchors along its worst direction, for ranges
// with `rangeSigma` of noise: large when the anchors lie nearly in a line through the tag, which
// leaves the position free across that line.
double worstAxisSpread(const std::vector<AnchorRange>& ranges, const std::vector<bool>& used,
                       const Vec2& p, const RobustFixSettings& settings) {
  const double rangeSigma = settings.rangeSigmaMm;
  Eigen::Matrix2d normal = Eigen::Matrix2d::Zero();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (!used[i]) continue;
    const Vec2 d(p.x() - ranges[i].x, p.y() - ranges[i].y);
    const double distance = distanceTo(ranges[i], p);
    if (distance < 1e-6) continue;
    const Vec2 unit = d / distance;  // a range below or above the tag pins it less in the plane
    const double scale = scaleOf(ranges[i], settings);
    normal += unit * unit.transpose() / (scale * scale);
  }
  // The smallest eigenvalue of the normal matrix is the worst direction's information.
  const double trace = normal.trace();
  const double det = normal.determinant();
  const double smallest = trace / 2.0 - std::sqrt(std::max(trace * trace / 4.0 - det, 0.0));
  if (!(smallest > 1e-12)) return std::numeric_limits<double>::infinity();
  return rangeSigma / std::sqrt(smallest);
}

// How much of each consistent range's own error the fitted position took up (the hat matrix's
// diagonal): an anchor that pins the position alone along some direction keeps little residual.
std::vector<double> leveragesOf(const std::vector<AnchorRange>& ranges,
                                const std::vector<bool>& used, const Vec2& p,
                                const RobustFixSettings& settings) {
  std::vector<Vec2> units(ranges.size(), Vec2::Zero());
  std::vector<double> weights(ranges.size(), 0.0);
  Eigen::Matrix2d normal = Eigen::Matrix2d::Zero();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const double distance = distanceTo(ranges[i], p);
    if (!used[i] || distance < 1e-6) continue;
    units[i] = Vec2(p.x() - ranges[i].x, p.y() - ranges[i].y) / distance;
    const double scale = scaleOf(ranges[i], settings);
    weights[i] = 1.0 / (scale * scale);
    normal += weights[i] * units[i] * units[i].transpose();
  }
  std::vector<double> leverages(ranges.size(), 0.0);
  if (!(std::abs(normal.determinant()) > 1e-12)) return leverages;
  const Eigen::Matrix2d inverse = normal.inverse();
  for (std::size_t i = 0; i < ranges.size(); ++i)
    if (weights[i] > 0.0)
      leverages[i] = std::clamp(weights[i] * units[i].dot(inverse * units[i]), 0.0, 1.0);
  return leverages;
}

// Gauss-Newton steps on the weighted squared residuals, the weights given per step by `weight`
// from each range and its residual.
template <typename Weight>
Vec2 gaussNewton(const std::vector<AnchorRange>& ranges, Vec2 p, int steps, Weight weight) {
  for (int step = 0; step < steps; ++step) {
    Eigen::Matrix2d normal = Eigen::Matrix2d::Zero();
    Vec2 gradient = Vec2::Zero();
    for (const AnchorRange& r : ranges) {
      const Vec2 d(p.x() - r.x, p.y() - r.y);
      const double distance = distanceTo(r, p);
      if (distance < 1e-6) continue;
      const Vec2 unit = d / distance;  // d(distance)/dp
      const double residual = r.range - distance;
      const double w = weight(r, residual);
      if (w <= 0.0) continue;
      normal += w * unit * unit.transpose();
      gradient += w * unit * residual;
    }
    if (std::abs(normal.determinant()) < 1e-12) break;
    const Vec2 delta = normal.ldlt().solve(gradient);
    if (!delta.allFinite()) break;
    p += delta;
    if (delta.squaredNorm() < 0.01) break;  // 0.1 mm
  }
  return p;
}

}  // namespace

// A track silent for a while says little of where the tag is now: as good as none. (A prior
// that is no covariance is a start point, as it is to the candidates' score.)
static bool isFirm(const std::optional<PositionPrior>& prior, const RobustFixSettings& settings) {
  return prior &&
         !(std::isfinite(prior->covXX) && std::isfinite(prior->covYY) &&
           std::max(prior->covXX, prior->covYY) > settings.firmPriorMm * settings.firmPriorMm);
}

static std::optional<RobustFix> solveAll(const std::vector<AnchorRange>& ranges,
                                         const std::optional<PositionPrior>& prior,
                                         const RobustFixSettings& settings) {
  const std::size_t n = ranges.size();
  if (n < static_cast<std::size_t>(std::max(settings.minAnchors, 3))) return std::nullopt;
  auto boundOf = [&settings](const AnchorRange& r) {
    return settings.inlierMm * scaleOf(r, settings);
  };

  // Candidates: the prediction and every three anchors' exact fit; the lowest loss wins.
  Vec2 best = Vec2::Zero();
  double bestLoss = std::numeric_limits<double>::infinity();
  std::vector<std::pair<Vec2, double>> scored;
  auto consider = [&](const Vec2& candidate) {
    const double loss =
        totalLoss(ranges, candidate, settings) + priorCost(prior, candidate, settings);
    scored.emplace_back(candidate, loss);
    if (loss < bestLoss) {
      bestLoss = loss;
      best = candidate;
    }
  };
  if (prior) consider(Vec2(prior->x, prior->y));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      for (std::size_t k = j + 1; k < n; ++k)
        if (auto fit = threeAnchorFit(ranges[i], ranges[j], ranges[k])) consider(*fit);
  if (!std::isfinite(bestLoss)) return std::nullopt;
  // Without a track to choose, two places far apart that the ranges fit about as well (two
  // links blocked on one side fit a place beyond them as well as two clean ones fit the true
  // one) are no position: a track started at the wrong one would hold it.
  const bool firmPrior = isFirm(prior, settings);
  if (!firmPrior && settings.ambiguityMargin > 0.0) {
    for (const auto& [candidate, loss] : scored)
      if ((candidate - best).norm() > settings.ambiguityMm &&
          loss < bestLoss + settings.ambiguityMargin)
        return std::nullopt;
  }

  // Reweighted steps: full weight inside the bound; a long range fades (Cauchy), a short one is
  // kept (Huber) so that the position cannot walk away from it.
  Vec2 p = gaussNewton(ranges, best, 10, [&](const AnchorRange& r, double residual) {
    const double scale = scaleOf(r, settings);
    const double u = residual / boundOf(r);
    const double w = 1.0 / (scale * scale);
    if (std::abs(u) <= 1.0) return w;
    if (u > 0.0) return w / (1.0 + (u - 1.0) * (u - 1.0) * 16.0);
    return w / std::abs(u);
  });

  // The consistent anchors alone, by plain least squares; they are found again after it.
  RobustFix fix;
  for (int round = 0; round < 2; ++round) {
    fix.used.assign(n, false);
    int count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::abs(residualAt(ranges[i], p)) <= boundOf(ranges[i])) {
        fix.used[i] = true;
        ++count;
      }
    }
    if (count < settings.minAnchors) return std::nullopt;
    std::vector<AnchorRange> consistent;
    for (std::size_t i = 0; i < n; ++i)
      if (fix.used[i]) consistent.push_back(ranges[i]);
    p = gaussNewton(consistent, p, 10, [&](const AnchorRange& r, double) {
      const double scale = scaleOf(r, settings);
      return 1.0 / (scale * scale);
    });
  }
  double squares = 0.0;
  double scaledSquares = 0.0;
  int count = 0;
  fix.residuals.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double residual = residualAt(ranges[i], p);
    fix.residuals[i] = residual;
    fix.used[i] = std::abs(residual) <= boundOf(ranges[i]);
    if (fix.used[i]) {
      const double scaled = residual / scaleOf(ranges[i], settings);
      squares += residual * residual;
      scaledSquares += scaled * scaled;
      ++count;
    }
  }
  if (count < settings.minAnchors || !p.allFinite()) return std::nullopt;
  // Three anchors fit any place exactly, blocked or not: without a track to say where the tag
  // can be, a place only three of four or more agree on is no place to start one from.
  if (!firmPrior && count < settings.minAnchorsWithoutPrior &&
      n >= static_cast<std::size_t>(settings.minAnchorsWithoutPrior))
    return std::nullopt;
  // No path is shorter than the straight one: a range clearly shorter than the position says is
  // a position that is wrong, whatever the others agree on.
  for (std::size_t i = 0; i < n; ++i)
    if (fix.residuals[i] < -settings.shortFactor * boundOf(ranges[i])) return std::nullopt;
  // The refinement started from the best candidate; one that ends clearly worse by the same
  // score has slid off to another set's position, which happens when too few anchors are clean
  // to fix the tag at all: no position.
  if (totalLoss(ranges, p, settings) + priorCost(prior, p, settings) >
      bestLoss + settings.maxLossRise)
    return std::nullopt;
  fix.spreadMm = worstAxisSpread(ranges, fix.used, p, settings);
  if (!(fix.spreadMm <= settings.maxSpreadMm)) return std::nullopt;
  fix.x = p.x();
  fix.y = p.y();
  fix.anchorsUsed = count;
  fix.rmsResidual = std::sqrt(squares / count);
  const double maxRms =
      count + 2 <= static_cast<int>(n) ? settings.maxRmsLeavingOutMm : settings.maxRmsMm;
  if (std::sqrt(scaledSquares / count) > maxRms) return std::nullopt;
  fix.leverages = leveragesOf(ranges, fix.used, p, settings);
  if (!firmPrior && n >= static_cast<std::size_t>(settings.minAnchorsWithoutPrior) &&
      *std::max_element(fix.leverages.begin(), fix.leverages.end()) >
          settings.maxLeverageWithoutPrior)
    return std::nullopt;
  return fix;
}

// Where two anchors put the tag when the track says which of their circles' two crossings it
// is: the crossing nearest its prediction, inside its gate and within the fallback radius, the
// two anchors far enough from a line through the tag to pin it (half the usual spread), and no
// other range clearly short of it. Two ranges fit their crossing exactly: the position is only
// as good as the choice of the two, which is why the track must agree so closely.
static std::optional<RobustFix> twoAnchorFix(const std::vector<AnchorRange>& ranges,
                                             const std::vector<std::size_t>& pair,
                                             const PositionPrior& prior,
                                             const RobustFixSettings& settings) {
  const AnchorRange& a = ranges[pair[0]];
  const AnchorRange& b = ranges[pair[1]];
  const double ra = std::sqrt(std::max(planeSquare(a), 0.0));
  const double rb = std::sqrt(std::max(planeSquare(b), 0.0));
  const Vec2 from(a.x, a.y);
  const Vec2 axis = Vec2(b.x, b.y) - from;
  const double d = axis.norm();
  if (!(d > 1.0)) return std::nullopt;
  const double along = (ra * ra - rb * rb + d * d) / (2.0 * d);
  const double across = std::sqrt(std::max(ra * ra - along * along, 0.0));
  const Vec2 unit = axis / d;
  const Vec2 normal(-unit.y(), unit.x());
  const Vec2 foot = from + along * unit;
  const Vec2 expected(prior.x, prior.y);
  Vec2 p = foot + across * normal;
  if (const Vec2 other = foot - across * normal; (other - expected).norm() < (p - expected).norm())
    p = other;
  if (!p.allFinite() || !insideGate(prior, p, settings) ||
      (p - expected).norm() > settings.fallbackRadiusMm)
    return std::nullopt;
  RobustFix fix;
  fix.used.assign(ranges.size(), false);
  fix.used[pair[0]] = fix.used[pair[1]] = true;
  fix.spreadMm = worstAxisSpread(ranges, fix.used, p, settings);
  if (!(fix.spreadMm <= settings.maxSpreadMm / 2.0)) return std::nullopt;
  fix.residuals.assign(ranges.size(), 0.0);
  double squares = 0.0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    fix.residuals[i] = residualAt(ranges[i], p);
    const double bound = settings.inlierMm * scaleOf(ranges[i], settings);
    if (fix.residuals[i] < -settings.shortFactor * bound) return std::nullopt;
    if (fix.used[i]) {
      if (std::abs(fix.residuals[i]) > bound) return std::nullopt;
      squares += fix.residuals[i] * fix.residuals[i];
    }
  }
  fix.x = p.x();
  fix.y = p.y();
  fix.anchorsUsed = 2;
  fix.rmsResidual = std::sqrt(squares / 2.0);
  fix.leverages.assign(ranges.size(), 0.0);
  fix.leverages[pair[0]] = fix.leverages[pair[1]] = 1.0;
  return fix;
}

// Of the links not known blocked, two whose crossing the track agrees with, the others reading
// long there (a link blocked while the tag had no position is not known blocked yet): the one
// such pair, or nothing when none or several are.
static std::optional<RobustFix> pairFix(const std::vector<AnchorRange>& ranges,
                                        const PositionPrior& prior,
                                        const RobustFixSettings& settings) {
  std::vector<std::size_t> trusted;
  for (std::size_t i = 0; i < ranges.size(); ++i)
    if (!ranges[i].suspect) trusted.push_back(i);
  if (trusted.size() < 2 || trusted.size() > 3 || ranges.size() < 4) return std::nullopt;
  std::optional<RobustFix> found;
  for (std::size_t i = 0; i < trusted.size(); ++i)
    for (std::size_t j = i + 1; j < trusted.size(); ++j) {
      std::optional<RobustFix> fix =
          twoAnchorFix(ranges, {trusted[i], trusted[j]}, prior, settings);
      if (!fix) continue;
      bool othersLong = true;
      for (std::size_t k : trusted)
        if (!fix->used[k] &&
            !(fix->residuals[k] > settings.inlierMm * scaleOf(ranges[k], settings)))
          othersLong = false;
      if (!othersLong) continue;
      if (found) return std::nullopt;
      found = std::move(fix);
    }
  return found;
}

std::optional<RobustFix> solveRobustFix(const std::vector<AnchorRange>& ranges,
                                        const std::optional<PositionPrior>& prior,
                                        const RobustFixSettings& settings) {
  std::vector<AnchorRange> trusted;
  for (const AnchorRange& r : ranges)
    if (!r.suspect) trusted.push_back(r);
  if (trusted.size() == ranges.size() ||
      trusted.size() < static_cast<std::size_t>(std::max(settings.minAnchors, 3)))
    return solveAll(ranges, prior, settings);
  // Links that read long for seconds agree with each other as well as the clean ones do, and
  // the loss forgives them: they are left out, and say by their residuals when they agree again.
  // A track silent for a second or more says little of where the tag is: a place then needs
  // four anchors agreeing when four or more are heard, as without a track. The links not known
  // blocked may be three only because a fourth was blocked while the tag had no position, and
  // three ranges fit one place whether one of them is blocked or not.
  const auto needed = static_cast<std::size_t>(settings.minAnchorsWithoutPrior);
  const bool tooFew =
      prior && !isFirm(prior, settings) && trusted.size() < needed && ranges.size() >= needed;
  std::optional<RobustFix> fix = tooFew ? std::nullopt : solveAll(trusted, prior, settings);
  if (!fix) {
    // The links not known blocked do not agree: all of them together may, but only where the
    // track can have walked; anywhere else the links known blocked would be what placed it.
    std::optional<RobustFix> all = solveAll(ranges, prior, settings);
    if (all && prior &&
        (!insideGate(*prior, Vec2(all->x, all->y), settings) ||
         std::hypot(all->x - prior->x, all->y - prior->y) > settings.fallbackRadiusMm))
      all.reset();
    if (!all && settings.twoAnchorFixes && isFirm(prior, settings))
      return pairFix(ranges, *prior, settings);
    return all;
  }
  const Vec2 p(fix->x, fix->y);
  RobustFix full = *fix;
  full.used.assign(ranges.size(), false);
  full.residuals.assign(ranges.size(), 0.0);
  full.leverages.assign(ranges.size(), 0.0);
  for (std::size_t i = 0, k = 0; i < ranges.size(); ++i) {
    full.residuals[i] = residualAt(ranges[i], p);
    if (ranges[i].suspect) continue;
    full.used[i] = fix->used[k];
    full.leverages[i] = fix->leverages[k];
    ++k;
  }
  return full;
}

}  // namespace velk
