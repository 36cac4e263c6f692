#include "core/positioning/range_noise.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

// The nominal noise counts as this many ranges; the average runs over about this many.
constexpr double kPriorRanges = 50.0;
constexpr double kWindowRanges = 500.0;
// Below this, the ranging unit's rounding and the gates' margins are what is left.
constexpr double kFloorMm = 10.0;
constexpr double kCeilingMm = 300.0;

}  // namespace

double RangeNoise::sigmaOf(const std::string& anchorId) const {
  auto it = anchors_.find(anchorId);
  if (it == anchors_.end()) return nominalMm_;
  const Anchor& a = it->second;
  const double variance =
      (kPriorRanges * nominalMm_ * nominalMm_ + a.weight * a.variance) / (kPriorRanges + a.weight);
  return std::clamp(std::sqrt(variance), kFloorMm, kCeilingMm);
}

double RangeNoise::typicalMm() const {
  if (anchors_.empty()) return nominalMm_;
  std::vector<double> sigmas;
  for (const auto& [id, anchor] : anchors_) sigmas.push_back(sigmaOf(id));
  std::nth_element(sigmas.begin(), sigmas.begin() + static_cast<std::ptrdiff_t>(sigmas.size() / 2),
                   sigmas.end());
  return sigmas[sigmas.size() / 2];
}

void RangeNoise::addSlot(const std::vector<std::string>& anchorIds, const RobustFix& fix) {
  if (fix.anchorsUsed < 4) return;  // three ranges are fitted exactly: their residuals say nothing
  for (std::size_t i = 0; i < anchorIds.size() && i < fix.used.size(); ++i) {
    if (!fix.used[i] || i >= fix.leverages.size() || fix.leverages[i] > 0.8) continue;
    const double sigma = sigmaOf(anchorIds[i]);
    // A residual is short of the range's error by its leverage's share.
    const double square = std::min(fix.residuals[i] * fix.residuals[i] / (1.0 - fix.leverages[i]),
                                   9.0 * sigma * sigma);
    Anchor& a = anchors_[anchorIds[i]];
    a.weight = std::min(a.weight + 1.0, kWindowRanges);
    a.variance += (square - a.variance) / a.weight;
  }
}

}  // namespace velk
