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
// The estimate settles at the median of this many trial slots, with this spread: about the
// trial grid's step over the square root of the trials.
constexpr int kTrials = 20;
constexpr double kStartSpreadMm = 60.0;
// Before the estimate settles, slots are positioned at the median of this many trials or more.
constexpr std::size_t kLeastTrialsForPositions = 3;
// No single slot counts for more than a height of this spread: one slot's spread says how well
// its geometry pins the height, not whether its ranges were clean.
constexpr double kSlotSpreadMm = 40.0;
constexpr double kStepMm = 250.0;
// Near the anchors' plane an offset's square moves the offset fast; below this offset its
// spread is taken as if here.
constexpr double kFlatOffsetMm = 300.0;
// Once settled, a slot's height further from the estimate than this many spreads (the
// estimate's counted no tighter than kLeastSpreadMm) weighs less.
constexpr double kLeastSpreadMm = 30.0;
constexpr double kHuberSpreads = 2.0;
// A slot whose height moves by more than this many spreads of the difference when its nearest
// anchor is left out is not counted.
constexpr double kLeaveOneOutSpreads = 3.0;
// A check every this many slots of a tag (about half a second); a check disagrees when its best
// height is this far from the estimate, and this many disagreeing checks in a row (ten seconds,
// longer than blocked links keep finding a clean wrong height) start afresh.
constexpr int kSlotsPerCheck = 25;
constexpr double kDisagreementMm = 300.0;
constexpr int kDisagreeingChecks = 20;
// Sooner when the estimate itself fits almost no slot between the checks (fewer than this many
// closely fitting slots since the last one), this many checks in a row: an estimate learnt
// wrong from the start fits nothing, and must not hold the tag's positions for ten seconds.
constexpr int kLeastCloseSlots = 2;
constexpr int kStuckChecks = 4;

}  // namespace

double TagHeightEstimate::heightMm() const {
  return belowOnly_ ? -std::sqrt(std::max(value_, 0.0)) : value_;
}

double TagHeightEstimate::heightPerValue(double heightMm) const {
  return belowOnly_ ? 1.0 / (2.0 * std::max(std::abs(heightMm), kFlatOffsetMm)) : 1.0;
}

bool TagHeightEstimate::settled() const {
  return information_ > 0.0;
}

double TagHeightEstimate::spreadMm() const {
  if (!(information_ > 0.0)) return std::numeric_limits<double>::infinity();
  return heightPerValue(heightMm()) / std::sqrt(information_);
}

std::vector<double> TagHeightEstimate::candidateHeights(double referenceMm) const {
  std::vector<double> heights;
  const int above = belowOnly_ ? 0 : 4;
  for (int k = -above; k <= 12; ++k) heights.push_back(referenceMm - kStepMm * k);
  return heights;
}

void TagHeightEstimate::absorb(double value, double information, double timeMs) {
  if (information_ > 0.0 && timeMs > lastTimeMs_)
    information_ *= std::exp(-(timeMs - lastTimeMs_) / kFadeMs);
  lastTimeMs_ = std::max(lastTimeMs_, timeMs);
  const double total = information_ + information;
  value_ = (information_ * value_ + information * value) / total;
  information_ = total;
}

std::optional<double> TagHeightEstimate::trialMedian() const {
  if (trialHeights_.size() < kLeastTrialsForPositions) return std::nullopt;
  std::vector<double> heights = trialHeights_;
  std::nth_element(heights.begin(),
                   heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                   heights.end());
  return heights[heights.size() / 2];
}

bool TagHeightEstimate::checkDue() {
  if (++slotsSinceCheck_ < kSlotsPerCheck) return false;
  slotsSinceCheck_ = 0;
  return true;
}

void TagHeightEstimate::addCheck(std::optional<double> bestHeightMm) {
  const int close = closeSlots_;
  closeSlots_ = 0;
  if (!bestHeightMm) return;
  if (std::abs(*bestHeightMm - heightMm()) < kDisagreementMm) {
    disagreeingChecks_ = 0;
    stuckChecks_ = 0;
    return;
  }
  stuckChecks_ = close < kLeastCloseSlots ? stuckChecks_ + 1 : 0;
  if (++disagreeingChecks_ < kDisagreeingChecks && stuckChecks_ < kStuckChecks) return;
  stuckChecks_ = 0;
  // Learnt afresh, from where the estimate stands.
  disagreeingChecks_ = 0;
  information_ = 0.0;
  trialHeights_.clear();
  relearning_ = true;
}

void TagHeightEstimate::addTrial(double heightMm, double timeMs) {
  // The trials' median starts the estimate: a trial height is the best of a coarse grid, each
  // as good as the next, and a few slots whose ranges fitted a wrong height loosely (a blocked
  // range taken in) do not move a median.
  trialHeights_.push_back(heightMm);
  if (trialHeights_.size() < static_cast<std::size_t>(kTrials)) return;
  std::nth_element(trialHeights_.begin(),
                   trialHeights_.begin() + static_cast<std::ptrdiff_t>(trialHeights_.size() / 2),
                   trialHeights_.end());
  const double median = trialHeights_[trialHeights_.size() / 2];
  trialHeights_.clear();
  value_ = valueOf(median);
  const double spread = kStartSpreadMm / heightPerValue(median);
  information_ = 1.0 / (spread * spread);
  lastTimeMs_ = timeMs;
  relearning_ = false;
}

std::optional<TagHeightEstimate::Joint> TagHeightEstimate::solveJoint(
    const std::vector<AnchorRange>& ranges, const RobustFix& fix,
    const std::vector<double>& anchorHeights, double solvedAtMm, std::size_t leftOut) const {
  // Gauss-Newton over (x, y, value) from the slot's position, on its consistent ranges, each
  // weighted by its own noise. The distance to an anchor is sqrt(plane^2 + dz^2), dz^2 being
  // (height - anchor)^2 or, below level anchors, the value itself.
  Eigen::Vector3d state(fix.x, fix.y, valueOf(solvedAtMm));
  Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
  for (int step = 0; step < 5; ++step) {
    normal.setZero();
    Eigen::Vector3d gradient = Eigen::Vector3d::Zero();
    int used = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (i == leftOut || i >= fix.used.size() || !fix.used[i]) continue;
      const AnchorRange& r = ranges[i];
      const double dx = state(0) - r.x;
      const double dy = state(1) - r.y;
      const double dz = state(2) - anchorHeights[i];
      const double squared = dx * dx + dy * dy + (belowOnly_ ? state(2) : dz * dz);
      if (!(squared > 1.0)) continue;
      const double distance = std::sqrt(squared);
      const double sigma = r.sigmaMm > 0.0 ? r.sigmaMm : 20.0;
      const Eigen::Vector3d slope(dx / distance, dy / distance,
                                  belowOnly_ ? 0.5 / distance : dz / distance);
      const double w = 1.0 / (sigma * sigma);
      normal += w * slope * slope.transpose();
      gradient += w * slope * (r.range - distance);
      ++used;
    }
    if (used < 4) return std::nullopt;  // three ranges fix the place alone, not the height
    const Eigen::Vector3d delta = normal.ldlt().solve(gradient);
    if (!delta.allFinite()) return std::nullopt;
    state += delta;
    if (delta.head<2>().squaredNorm() < 0.01 && std::abs(delta(2)) < 1.0) break;
  }
  const double variance = normal.inverse()(2, 2);
  if (!(variance > 0.0) || !std::isfinite(variance) || !state.allFinite()) return std::nullopt;
  return Joint{state(2), variance};
}

void TagHeightEstimate::addSlot(const std::vector<AnchorRange>& ranges, const RobustFix& fix,
                                const std::vector<double>& anchorHeights, double solvedAtMm,
                                double timeMs) {
  if (!settled() || fix.anchorsUsed != static_cast<int>(ranges.size()))
    return;  // the caller checks how closely the ranges agree
  const std::optional<Joint> joint =
      solveJoint(ranges, fix, anchorHeights, solvedAtMm, ranges.size());
  if (!joint) return;
  // The anchor nearest the tag in the plane tells most of its height: a range to it that reads
  // long (a body in the way) is taken up by the height whole, and leaves no residual to show
  // it. The slot counts only when the other anchors agree on the height without it.
  std::size_t nearest = ranges.size();
  double nearestSquare = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const double square = (fix.x - ranges[i].x) * (fix.x - ranges[i].x) +
                          (fix.y - ranges[i].y) * (fix.y - ranges[i].y);
    if (fix.used[i] && square < nearestSquare) {
      nearestSquare = square;
      nearest = i;
    }
  }
  const std::optional<Joint> without = solveJoint(ranges, fix, anchorHeights, solvedAtMm, nearest);
  if (!without) return;
  const double apart = std::abs(without->value - joint->value);
  if (apart > kLeaveOneOutSpreads *
                  std::sqrt(std::max(without->variance - joint->variance, 0.05 * joint->variance)))
    return;
  const double variance = joint->variance;
  ++closeSlots_;
  // A slot far from a settled estimate may be one whose consistent ranges were not clean after
  // all: beyond two spreads its weight falls with the distance (Huber), so that a run of such
  // slots moves the estimate slowly and a lone one hardly at all.
  const double slotSpread = kSlotSpreadMm / heightPerValue(heightMm());
  double information = std::min(1.0 / variance, 1.0 / (slotSpread * slotSpread));
  {
    const double least = kLeastSpreadMm / heightPerValue(heightMm());
    const double spread = std::sqrt(variance + std::max(1.0 / information_, least * least));
    const double distance = std::abs(joint->value - value_) / spread;
    if (distance > kHuberSpreads) information *= kHuberSpreads / distance;
  }
  absorb(joint->value, information, timeMs);
}

}  // namespace velk
