#pragma once

#include <optional>
#include <vector>

#include "core/positioning/robust_fix.h"

namespace velk {

// A tag's height relative to the anchors' reference heights, learnt from its own ranges when
// nobody gave it: each slot with four or more consistent anchors solves for the tag's place and
// height together, and the slots' heights are averaged, each by how well its geometry pins the
// height, with older slots fading over tens of seconds (a person sits down, stands up). Anchors
// whose heights are not known count as level at 0, so that the height is the tag's offset below
// them; its sign cannot be told from ranges then, and the estimate stays at or below 0.
class TagHeightEstimate {
 public:
  // `belowOnly`: the anchors' heights are not known (the offset's sign is free).
  explicit TagHeightEstimate(bool belowOnly) : belowOnly_(belowOnly) {}

  // Whether the estimate is settled enough to solve a slot with it alone; until then each slot
  // tries heights over the range people carry tags at (candidateHeights).
  bool settled() const;
  double heightMm() const { return heightMm_; }
  bool belowOnly() const { return belowOnly_; }
  // The spread of the estimate, mm (infinite before any slot).
  double spreadMm() const;
  // Tag heights to try, relative to `referenceMm` (the anchors' mean height): 0 to 3 m below it,
  // and up to 1 m above when the anchors' heights are known.
  std::vector<double> candidateHeights(double referenceMm) const;

  // Takes one slot: its ranges (dz from each anchor's reference height to heightMm()), the
  // position they gave and which ranges were consistent with it, at `timeMs`.
  void addSlot(const std::vector<AnchorRange>& ranges, const RobustFix& fix,
               const std::vector<double>& anchorHeights, double timeMs);
  // A slot solved at a trial height while the estimate was not settled.
  void addTrial(double heightMm, double timeMs);

 private:
  void absorb(double heightMm, double information, double timeMs);

  bool belowOnly_;
  double heightMm_ = 0.0;
  double information_ = 0.0;  // 1 / mm^2
  double lastTimeMs_ = 0.0;
  int trials_ = 0;
};

}  // namespace velk
