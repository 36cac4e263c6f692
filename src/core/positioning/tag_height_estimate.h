#pragma once

#include <optional>
#include <vector>

#include "core/positioning/robust_fix.h"

namespace velk {

// A tag's height relative to the anchors' reference heights, learnt from its own ranges when
// nobody gave it: each slot with four or more consistent anchors solves for the tag's place and
// height together, and the slots' heights are averaged, each by how well its geometry pins the
// height, with older slots fading over tens of seconds (a person sits down, stands up). Only
// clean slots count, those whose every range agreed with the position: a blocked anchor's range
// reads long for seconds, and a larger offset would explain it. Once settled, a slot whose height
// disagrees with the estimate beyond its spread weighs less, so that such ranges cannot carry
// the estimate off; instead, now and then a slot tries every height again, and when these checks
// keep finding a clearly different height for seconds on end (the person climbed onto a
// platform, or the estimate was learnt from blocked ranges), the estimate is learnt afresh.
//
// Anchors whose heights are not known count as level at 0, and the tag's offset below them is
// what is learnt; ranges cannot tell its sign then. Its square is what is averaged: the square
// is what the ranges hold, and an average of squares stays unbiased for a tag in the anchors'
// own plane, where an average of offsets that can only be positive would not.
class TagHeightEstimate {
 public:
  // `belowOnly`: the anchors' heights are not known (the offset's sign is free).
  explicit TagHeightEstimate(bool belowOnly) : belowOnly_(belowOnly) {}

  // Whether the estimate is settled enough to solve a slot with it; until then each slot tries
  // heights over the range people carry tags at (candidateHeights).
  bool settled() const;
  // The tag's height; below the anchors (at most 0) when belowOnly().
  double heightMm() const;
  bool belowOnly() const { return belowOnly_; }
  // Learning afresh after a settled estimate no longer fit: the old estimate stays the best
  // guess for positions until the new one settles.
  bool relearning() const { return relearning_; }
  // The spread of the estimate, mm (infinite before any slot).
  double spreadMm() const;
  // Tag heights to try, relative to `referenceMm` (the anchors' mean height): 0 to 3 m below it,
  // and up to 1 m above when the anchors' heights are known.
  std::vector<double> candidateHeights(double referenceMm) const;

  // Takes one slot: its ranges, the position they gave at the tag height `solvedAtMm` (each
  // range's dz from its anchor's reference height to that height) and which of them were
  // consistent with it, at `timeMs`.
  void addSlot(const std::vector<AnchorRange>& ranges, const RobustFix& fix,
               const std::vector<double>& anchorHeights, double solvedAtMm, double timeMs);
  // A clean slot solved best at the trial height `heightMm` while the estimate was not settled.
  void addTrial(double heightMm, double timeMs);
  // The median of the trial heights so far, while the estimate is being learnt from half of
  // the trials it settles with or more.
  std::optional<double> trialMedian() const;
  // Whether this slot of a settled estimate should try every height again (counts the slots).
  bool checkDue();
  // The height a check found best, nothing when no trial was clean.
  void addCheck(std::optional<double> bestHeightMm);

 private:
  // What is averaged: the height, or the offset's square when belowOnly().
  double valueOf(double heightMm) const { return belowOnly_ ? heightMm * heightMm : heightMm; }
  // How much a change of the value moves the height near `heightMm`.
  double heightPerValue(double heightMm) const;
  void absorb(double value, double information, double timeMs);
  struct Joint {
    double value = 0.0;
    double variance = 0.0;
  };
  // The slot's place and height solved together from its consistent ranges, but `leftOut`.
  std::optional<Joint> solveJoint(const std::vector<AnchorRange>& ranges, const RobustFix& fix,
                                  const std::vector<double>& anchorHeights, double solvedAtMm,
                                  std::size_t leftOut) const;

  bool belowOnly_;
  double value_ = 0.0;
  double information_ = 0.0;  // 1 / value^2
  double lastTimeMs_ = 0.0;
  std::vector<double> trialHeights_;  // while the estimate is being learnt
  int slotsSinceCheck_ = 0;
  int disagreeingChecks_ = 0;  // in a row
  int stuckChecks_ = 0;        // disagreeing, in a row, with the estimate fitting almost nothing
  int closeSlots_ = 0;         // slots the estimate fitted closely since the last check
  bool relearning_ = false;
};

}  // namespace velk
