/*
 * Checks solveWholeLayout and checkLayout against six known anchor positions. For the solver,
 * pairsOf turns the positions into repeatable noisy ranges, and pairError compares the solved
 * layout with the truth through distances alone. For the check, exact distances are computed first
 * and one anchor is then moved, so that the layout and the distances disagree.
 */
#include "core/survey/whole_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velk {
namespace {

const std::vector<Point2> kAnchors = {{0, 0},         {10000, 0},    {20000, 500},
                                      {19500, 12000}, {9000, 11800}, {300, 12000}};

// Pairwise distances after moving each layout so that anchor 0 is at the origin and anchor 1
// on the x axis (the comparison is up to a shift, a turn and a mirror image).
double pairError(const std::vector<Point2>& found, const std::vector<Point2>& truth) {
  // Distances between points stay the same under a shift, a turn or a mirror image, so the layouts
  // need no alignment. found must hold at least as many points as truth.
  double worst = 0.0;
  for (std::size_t i = 0; i < truth.size(); ++i)
    for (std::size_t j = i + 1; j < truth.size(); ++j) {
      const double a = std::hypot(found[i].x - found[j].x, found[i].y - found[j].y);
      const double b = std::hypot(truth[i].x - truth[j].x, truth[i].y - truth[j].y);
      worst = std::max(worst, std::abs(a - b));
    }
  return worst;
}

std::vector<PairRanges> pairsOf(const std::vector<Point2>& anchors, int reflectionsEvery) {
  std::vector<PairRanges> pairs;
  int count = 0;
  for (int a = 0; a < static_cast<int>(anchors.size()); ++a)
    for (int b = a + 1; b < static_cast<int>(anchors.size()); ++b) {
      PairRanges pair{a, b, {}};
      const double d = std::hypot(anchors[a].x - anchors[b].x, anchors[a].y - anchors[b].y);
      for (int k = 0; k < 16; ++k) {
        // The remainder runs from 0 to 4, so the noise is a fixed pattern between -16 and 16. For
        // k = 0, a = 0, b = 1 it is (1 - 2) * 8 = -8.
        const double noise = ((k * 7 + a * 3 + b) % 5 - 2) * 8.0;
        // count runs on across pairs, so with 7 the first pair has reflections at k = 6 and 13 and
        // the second starts at k = 4.
        const bool reflected = reflectionsEvery > 0 && (++count % reflectionsEvery) == 0;
        pair.ranges.push_back(d + noise + (reflected ? 900.0 : 0.0));
      }
      pairs.push_back(pair);
    }
  return pairs;
}

TEST(WholeLayout, FindsTheLayoutFromEveryPair) {
  for (const int reflectionsEvery : {0, 7}) {
    const auto layout = solveWholeLayout(6, pairsOf(kAnchors, reflectionsEvery));
    ASSERT_TRUE(layout.has_value());
    // Sixteen ranges in a row contain at least two reflections, which would pull a plain mean up
    // by 112.5 or more, so this bound holds only if they are discounted.
    EXPECT_LT(pairError(*layout, kAnchors), 10.0) << "reflections every " << reflectionsEvery;
  }
}

TEST(WholeLayout, AnAnchorWithoutTwoPairsGivesNoLayout) {
  std::vector<PairRanges> pairs = pairsOf(kAnchors, 0);
  // Leaves 0-5 as the only pair of anchor 5. One distance puts it somewhere on a circle, not at a
  // point.
  std::erase_if(pairs, [](const PairRanges& p) { return (p.a == 5 || p.b == 5) && p.a != 0; });
  EXPECT_FALSE(solveWholeLayout(6, pairs).has_value());
  EXPECT_FALSE(solveWholeLayout(2, {}).has_value());
}

TEST(LayoutCheck, NamesTheAnchorThatDisagrees) {
  std::vector<PlacedAnchor> placed;
  std::vector<PairDistance> pairs;
  const std::vector<std::string> ids = {"A1", "A2", "A3", "A4", "A5", "A6"};
  for (std::size_t i = 0; i < kAnchors.size(); ++i) placed.push_back({ids[i], kAnchors[i]});
  for (std::size_t i = 0; i < kAnchors.size(); ++i)
    for (std::size_t j = i + 1; j < kAnchors.size(); ++j)
      pairs.push_back({ids[i], ids[j],
                       std::hypot(kAnchors[i].x - kAnchors[j].x, kAnchors[i].y - kAnchors[j].y)});

  auto agreeing = checkLayout(placed, pairs);
  ASSERT_TRUE(agreeing.has_value());
  EXPECT_LT(agreeing->worstMm, 1e-6);

  // The distances keep their old values. All five pairs of A4 are affected, while each other
  // anchor shares just one of them, which singles A4 out.
  placed[3].position.x += 400.0;  // A4 placed 400 mm off
  auto check = checkLayout(placed, pairs);
  ASSERT_TRUE(check.has_value());
  EXPECT_GT(check->worstMm, kLayoutDisagreementMm);
  EXPECT_EQ(check->suspect, "A4");
  const std::string line = layoutWarningLine(*check);
  EXPECT_NE(line.find("anchor A4"), std::string::npos) << line;
  EXPECT_NE(line.find("survey again"), std::string::npos) << line;
}

}  // namespace
}  // namespace velk
