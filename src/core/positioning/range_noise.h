#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/positioning/robust_fix.h"

namespace velk {

// The ranging noise of each anchor's links, measured from the installation's own residuals: the
// consistent ranges of every slot solved from four or more anchors, their squared residuals
// (each corrected for the share of its error the fitted position took up, and capped at three
// standard deviations so that a reflection that passed the gate weighs no more than an unlucky
// range) averaged over the anchor's last few hundred. Until an anchor has ranges of its own it is
// taken at the nominal noise.
class RangeNoise {
 public:
  explicit RangeNoise(double nominalMm = 20.0) : nominalMm_(nominalMm) {}

  double sigmaOf(const std::string& anchorId) const;
  // The median of the anchors' noise: what a slot position's spread follows.
  double typicalMm() const;
  void addSlot(const std::vector<std::string>& anchorIds, const RobustFix& fix);

 private:
  struct Anchor {
    double variance = 0.0;
    double weight = 0.0;
  };
  double nominalMm_;
  std::unordered_map<std::string, Anchor> anchors_;
};

}  // namespace velk
