#include "core/positioning/tag_height_estimate.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace velk {
namespace {

// Slots fade with this time constant: long enough to average thousands of slots, short enough
// to follow a person who sits down.
constexpr double kFadeMs = 20000.0;
// Settled when the estimate's spread is below this, or after this many trial slots (a tag in the
// anchors' plane never pins its height, and needs none).
constexpr double kSettledSpreadMm = 60.0;
constexpr int kSettlingTrials = 40;
// What one trial slot tells, for the trial grid's step of 250 mm.
constexpr double kTrialSpreadMm = 150.0;
constexpr double kStepMm = 250.0;

}  // namespace

bool TagHeightEstimate::settled() const {
  return spreadMm() <= kSettledSpreadMm || trials_ >= kSettlingTrials;
}

double TagHeightEstimate::spreadMm() const {
  return information_ > 0.0 ? 1.0 / std::sqrt(information_)
                            : std::numeric_limits<double>::infinity();
}

std::vector<double> TagHeightEstimate::candidateHeights(double referenceMm) const {
  std::vector<double> heights;
  const int above = belowOnly_ ? 0 : 4;
  for (int k = -above; k <= 12; ++k) heights.push_back(referenceMm - kStepMm * k);
  return heights;
}

void TagHeightEstimate::absorb(double heightMm, double information, double timeMs) {
  if (information_ > 0.0 && timeMs > lastTimeMs_)
    information_ *= std::exp(-(timeMs - lastTimeMs_) / kFadeMs);
  lastTimeMs_ = std::max(lastTimeMs_, timeMs);
  const double total = information_ + information;
  heightMm_ = (information_ * heightMm_ + information * heightMm) / total;
  information_ = total;
  if (belowOnly_) heightMm_ = std::min(heightMm_, 0.0);
}

void TagHeightEstimate::addTrial(double heightMm, double timeMs) {
  ++trials_;
  absorb(heightMm, 1.0 / (kTrialSpreadMm * kTrialSpreadMm), timeMs);
}

void TagHeightEstimate::addSlot(const std::vector<AnchorRange>& ranges, const RobustFix& fix,
                                const std::vector<double>& anchorHeights, double timeMs) {
  // Gauss-Newton over (x, y, tag height) from the slot's position and the estimate, on the
  // consistent ranges, each weighted by its own noise.
  Eigen::Vector3d state(fix.x, fix.y, heightMm_);
  Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
  int used = 0;
  for (int step = 0; step < 5; ++step) {
    normal.setZero();
    Eigen::Vector3d gradient = Eigen::Vector3d::Zero();
    used = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (i >= fix.used.size() || !fix.used[i]) continue;
      const AnchorRange& r = ranges[i];
      const Eigen::Vector3d d(state(0) - r.x, state(1) - r.y, state(2) - anchorHeights[i]);
      const double distance = d.norm();
      if (distance < 1e-6) continue;
      const double sigma = r.sigmaMm > 0.0 ? r.sigmaMm : 20.0;
      const Eigen::Vector3d unit = d / distance;
      const double w = 1.0 / (sigma * sigma);
      normal += w * unit * unit.transpose();
      gradient += w * unit * (r.range - distance);
      ++used;
    }
    if (used < 4) return;  // three ranges fix the place alone, not the height
    const Eigen::Vector3d delta = normal.ldlt().solve(gradient);
    if (!delta.allFinite()) return;
    state += delta;
    if (delta.squaredNorm() < 0.01) break;
  }
  const Eigen::Matrix3d covariance = normal.inverse();
  const double variance = covariance(2, 2);
  if (!(variance > 0.0) || !std::isfinite(variance) || !state.allFinite()) return;
  double height = state(2);
  if (belowOnly_) height = -std::abs(height);
  // One slot far from a settled estimate is a slot whose consistent ranges were not clean.
  if (settled() && std::abs(height - heightMm_) > 4.0 * std::sqrt(variance + 1.0 / information_))
    return;
  absorb(height, 1.0 / variance, timeMs);
}

}  // namespace velk
