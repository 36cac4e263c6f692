#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/point2.h"

namespace velk {

// Every range measured between two anchors (millimetres), in either direction.
struct PairRanges {
  int a = 0;
  int b = 0;
  std::vector<double> ranges;
};

// The plane layout of `anchorCount` anchors from all their pairs' ranges at once: a classical
// multidimensional scaling of the pairs' median distances gives the start, which a robust least
// squares over every single range then refines (a range that reads long, a reflection, fades
// out; one that reads short keeps its pull, since no path is shorter than the straight one).
// The frame is arbitrary (the caller moves and turns it); the result is the layout or its
// mirror image, which ranges cannot tell apart. Nothing when the pairs do not connect every
// anchor to at least two others, or the distances do not span a plane. With `heightsMm` (one
// per anchor, in mm) the ranges are distances in space between anchors at those heights, and
// each is solved with its known vertical part.
std::optional<std::vector<Point2>> solveWholeLayout(int anchorCount,
                                                    const std::vector<PairRanges>& pairs,
                                                    const std::vector<double>& heightsMm = {});

// The disagreement beyond which a layout is not to be trusted: ten times the ranging noise.
inline constexpr double kLayoutDisagreementMm = 100.0;
// Two anchors surveyed closer than kLayoutDisagreementMm whose ranges put them farther apart
// than this are a survey that failed, whatever else agrees: no installer mounts two anchors at
// one place.
inline constexpr double kCoincidentRangeMm = 1000.0;

// One anchor pair whose surveyed distance misses its measured one by more than
// kLayoutDisagreementMm.
struct PairMiss {
  std::string a;
  std::string b;
  double surveyedMm = 0.0;
  double measuredMm = 0.0;
  double missMm = 0.0;
  bool coincident = false;  // surveyed at one place, apart by their ranges
};

// How far a layout is from the pairs' measured distances: the pair it misses most, by how much,
// and the anchor to blame (of that pair's two, the one whose pairs disagree more); every pair
// missed by more than kLayoutDisagreementMm, coincident ones first, then the largest misses.
struct LayoutCheck {
  double worstMm = 0.0;
  std::string worstA;
  std::string worstB;
  std::string suspect;
  std::vector<PairMiss> misses;
  bool coincident() const { return !misses.empty() && misses.front().coincident; }
};
struct PairDistance {
  std::string a;
  std::string b;
  double distanceMm = 0.0;
};
struct PlacedAnchor {
  std::string id;
  Point2 position;
  double heightMm = 0.0;  // with heights known, the measured distances are in space
};
std::optional<LayoutCheck> checkLayout(const std::vector<PlacedAnchor>& anchors,
                                       const std::vector<PairDistance>& pairs);

// The operator's line for a layout that disagrees with its ranges: the coincident pair when
// there is one, else the anchor to blame.
std::string layoutWarningLine(const LayoutCheck& check);
// One line per pair the layout misses ("anchors A10001 and A10004: surveyed 12 mm apart, their
// ranges 17412 mm").
std::vector<std::string> layoutPairLines(const LayoutCheck& check);

}  // namespace velk
