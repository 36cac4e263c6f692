#pragma once

#include <optional>
#include <vector>

namespace velk {

// One anchor's measured range to a tag (millimetres): the anchor's place in the plane, the
// vertical offset between the anchor and the tag (0: the tag in the anchors' plane; its sign does
// not matter), and the standard deviation of the anchor's ranges (0: the settings' rangeSigmaMm).
struct AnchorRange {
  double x = 0.0;
  double y = 0.0;
  double range = 0.0;
  double dz = 0.0;
  double sigmaMm = 0.0;
  // The link is known to read long just now (a blockage that lasts): the position comes from the
  // other ranges when enough of them are left, and this one's residual is still reported.
  bool suspect = false;
};

// A tag position that the ranges of a slot agree on, with how well they agree.
struct RobustFix {
  double x = 0.0;
  double y = 0.0;
  double rmsResidual = 0.0;  // over the anchors used
  int anchorsUsed = 0;
  // The position's standard deviation along its worst direction, from the geometry of the
  // anchors used and the ranging noise.
  double spreadMm = 0.0;
  std::vector<bool> used;         // per range, in input order: consistent with the position
  std::vector<double> residuals;  // per range, in input order: measured minus fitted distance
  // Per range: the share of its error the position took up (0 for a range not used).
  std::vector<double> leverages;
};

// Where the tag's track expects this slot's position, and how far from there it may fall: the
// covariance of a position about `x`, `y` (mm^2), the track's own uncertainty and a slot
// position's spread together.
struct PositionPrior {
  double x = 0.0;
  double y = 0.0;
  double covXX = 0.0;
  double covXY = 0.0;
  double covYY = 0.0;
};

// The bounds below are for ranges of rangeSigmaMm of noise; a range whose own standard deviation
// (AnchorRange::sigmaMm) differs is judged in proportion, so that noisy and quiet links are held
// to the same standard.
struct RobustFixSettings {
  // A range that a position misses by no more than this is consistent with it: the ranging noise
  // (about 20 mm) with room for the geometry.
  double inlierMm = 100.0;
  // At least this many consistent anchors, and their residuals no larger than this on average,
  // or the slot gets no position; a position that leaves two or more of the ranges out must fit
  // the rest more closely: ranges of 20 mm of noise average 11-16 mm at the true place, while a
  // place that three clean anchors nearly in a line and one blocked one share fits them loosely,
  // 50 mm or more.
  int minAnchors = 3;
  double maxRmsMm = 60.0;
  double maxRmsLeavingOutMm = 50.0;
  // Anchors nearly in a line through the tag leave it free across that line: a position whose
  // standard deviation along its worst direction, for ranges with `rangeSigmaMm` of noise, exceeds
  // `maxSpreadMm` is no position.
  double rangeSigmaMm = 20.0;
  double maxSpreadMm = 100.0;
  // How much worse than the best candidate, by the candidates' score, the refined position may
  // end before it counts as having slid off to another set of anchors.
  double maxLossRise = 1.0;
  // What a candidate position outside the track's gate costs, in the units of one anchor's loss
  // (a blocked anchor costs 1 to 1.25): a set of anchors whose ranges agree with each other but
  // put the tag where it cannot have walked must beat the set the motion agrees with by about
  // three blocked anchors' worth, which four anchors blocked at once among six do not give;
  // every anchor agreeing does, so a track that lost the tag finds it again. Inside the gate the
  // cost grows with the squared Mahalanobis distance.
  double priorWeight = 3.0;
  double priorGate = 13.82;  // chi-square, 2 degrees of freedom, 0.1 %
  // Without a prior, a candidate more than `ambiguityMm` from the best whose loss is within
  // `ambiguityMargin` of the best's makes the slot ambiguous: no position (0: never).
  double ambiguityMm = 300.0;
  double ambiguityMargin = 1.0;
  // Without a prior, a slot of at least this many ranges needs this many consistent ones.
  int minAnchorsWithoutPrior = 4;
  // Without a prior, no consistent range may take up more than this share of its own error
  // (its leverage): an anchor that alone pins the position along some direction, the others
  // lying nearly in a line through the tag, would hide its own blockage there, and the place
  // it pins could not be checked by any other range. Such places take up 99 % of their
  // anchor's error; four clean anchors near a line through the tag, 80-95 %.
  double maxLeverageWithoutPrior = 0.95;
  // A prior whose standard deviation exceeds this along x or y counts as none for the two
  // checks above.
  double firmPriorMm = 150.0;
  // When the links not known blocked do not agree, all of them together may place the tag, but
  // only inside the track's gate and no farther than this from where the track expects it: a
  // blocked link lengthens its range by 300 mm or more, so the place it pins lies farther off,
  // and a gate widened by a silence would let it in.
  double fallbackRadiusMm = 200.0;
  // When the links not known blocked (three) do not agree and the prior is firm, the one pair of
  // them whose circles cross near the prediction, the third reading long there, places the tag
  // (see fallbackRadiusMm): a fourth link blocked while the tag had no position is not known.
  bool twoAnchorFixes = true;
  // A range shorter than the position by more than this many inlier bounds: no position.
  double shortFactor = 1.5;
};

// The tag position of one ranging slot, found so that ranges that read long (a reflected path, a
// body in the way) are discounted instead of pulling the position: candidate positions (the
// tag's predicted position and the exact fit of every three anchors) are scored by an asymmetric
// loss that forgives a range that is too long but not one that is too short, since a blocked
// path can only lengthen, plus what the track's prior says of the candidate; the best is refined
// by iteratively reweighted Gauss-Newton with that loss, then by plain least squares over the
// consistent anchors. The prior only chooses between candidates: the position itself comes
// from the ranges alone, so that a track filter may take it as a measurement of its own.
// Nothing when fewer than `minAnchors` ranges agree on a position. Ranges marked suspect are left
// out while at least `minAnchors` others remain (and their residuals reported, `used` false).
std::optional<RobustFix> solveRobustFix(const std::vector<AnchorRange>& ranges,
                                        const std::optional<PositionPrior>& prior,
                                        const RobustFixSettings& settings = {});

}  // namespace velk
