#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/store/point2.h"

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

// How far a located layout is from the pairs' measured distances: the pair it misses most, by
// how much, and the anchor to blame (of that pair's two, the one whose pairs disagree more).
struct LayoutCheck {
  double worstMm = 0.0;
  std::string worstA;
  std::string worstB;
  std::string suspect;
};
struct PairDistance {
  std::string a;
  std::string b;
  double distanceMm = 0.0;
};
struct PlacedAnchor {
  std::string id;
  Point2 position;
};
std::optional<LayoutCheck> checkLayout(const std::vector<PlacedAnchor>& anchors,
                                       const std::vector<PairDistance>& pairs);

// The disagreement beyond which a layout is not to be trusted: ten times the ranging noise.
inline constexpr double kLayoutDisagreementMm = 100.0;

// The operator's line for a layout that disagrees with its ranges.
std::string layoutWarningLine(const LayoutCheck& check);

}  // namespace velk
