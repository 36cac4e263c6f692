#include "core/solver/trilateration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> distancesFrom(const std::vector<double>& point,
                                  const std::vector<AnchorLocation>& anchors) {
  std::vector<double> out;
  for (const auto& a : anchors) out.push_back(distance(point, {a[0], a[1], a[2]}));
  return out;
}

TEST(Distance, UsesTheComponentsOfTheFirstPoint) {
  EXPECT_DOUBLE_EQ(distance({3.0, 4.0}, {0.0, 0.0, 100.0}), 5.0);
  EXPECT_DOUBLE_EQ(distance({1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}), 0.0);
  EXPECT_TRUE(std::isnan(distance({1.0, 2.0, 3.0}, {1.0, 2.0})));
}

TEST(Error, SumsSquaredResidualsInAnchorOrder) {
  const std::vector<AnchorLocation> anchors{{0, 0, 0}, {10, 0, 0}};
  // Distances from (0,0,0) are 0 and 10; residuals -1 and 3.
  EXPECT_DOUBLE_EQ(error({0, 0, 0}, anchors, {1.0, 7.0}), 1.0 + 9.0);
  EXPECT_TRUE(std::isnan(error({0, 0, 0}, anchors, {1.0})));
}

TEST(GpsSolve, ThreeAnchorsInAPlaneConvergeOnTheSpreadTest) {
  const std::vector<AnchorLocation> anchors{{0, 0, 700}, {1000, 0, 700}, {0, 1000, 700}};
  const std::vector<double> tofs = distancesFrom({300, 400, 700}, anchors);

  const std::vector<double> start = gpsStartPoint(tofs, anchors);
  EXPECT_GT(start[2], 8 * 700.0);  // far outside the anchors' triangle

  const NelderMeadRun run = trilaterationRun(tofs, anchors);
  EXPECT_TRUE(run.converged);
  // The exact count pins the order of the floating-point operations: any reordering of the
  // simplex arithmetic changes it.
  EXPECT_EQ(run.orderings, 224);
  ASSERT_EQ(run.point.size(), 3u);
  EXPECT_NEAR(run.point[0], 300.0, 0.01);
  EXPECT_NEAR(run.point[1], 400.0, 0.01);
  EXPECT_NEAR(run.point[2], 700.0, 1.0);
  EXPECT_EQ(trilaterate(tofs, anchors), run.point);
}

TEST(GpsSolve, EqualDistancesStartAtNTimesTheSumOfLocations) {
  const std::vector<AnchorLocation> anchors{{1, 2, 3}, {10, 20, 30}, {-5, 7, 0}, {4, 4, 4}};
  const std::vector<double> start = gpsStartPoint({50, 50, 50, 50}, anchors);
  EXPECT_EQ(start, (std::vector<double>{4.0 * 10, 4.0 * 33, 4.0 * 37}));
}

TEST(GpsSolve, StartWeightsAreNotNormalised) {
  // n = 2, S = 4: weights (1*4/3, 1*4/1).
  const std::vector<AnchorLocation> anchors{{3, 0, 0}, {0, 1, 0}};
  const std::vector<double> start = gpsStartPoint({1, 3}, anchors);
  EXPECT_DOUBLE_EQ(start[0], 4.0 / 3.0 * 3.0);
  EXPECT_DOUBLE_EQ(start[1], 4.0);
  EXPECT_DOUBLE_EQ(start[2], 0.0);
}

TEST(GpsSolve, ADistanceEqualToTheSumGivesNoNumbers) {
  const std::vector<AnchorLocation> anchors{{0, 0, 700}, {1000, 0, 700}, {0, 1000, 700}};
  // The third weight is 2 * 900 / 0: the start is (2000 + inf * 0, inf, inf), so x is NaN, every
  // objective value is NaN and nothing ever moves.
  const NelderMeadRun run = trilaterationRun({0, 0, 900}, anchors);
  ASSERT_EQ(run.point.size(), 3u);
  EXPECT_TRUE(std::isnan(run.point[0]));
  for (double v : run.point) EXPECT_FALSE(std::isfinite(v));
  EXPECT_FALSE(run.converged);
}

TEST(GpsSolve, MismatchedListsGiveNoNumbersWithoutWork) {
  const std::vector<AnchorLocation> anchors{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const NelderMeadRun run = trilaterationRun({1, 2}, anchors);
  EXPECT_EQ(run.orderings, 0);
  for (double v : run.point) EXPECT_TRUE(std::isnan(v));
}

TEST(NelderMead, ConvergedStartIsReturnedUnchangedWithoutReflection) {
  int evaluations = 0;
  const Objective flat = [&](const std::vector<double>&) {
    ++evaluations;
    return 1.0;
  };
  const std::vector<double> start{1.23456789, -9.87654321, 42.0};
  const NelderMeadRun run = runNelderMead(flat, start);
  EXPECT_EQ(run.point, start);
  EXPECT_TRUE(run.converged);
  EXPECT_EQ(run.orderings, 1);
  EXPECT_EQ(evaluations, 4);  // the initial simplex only
}

TEST(NelderMead, InitialSimplexStepsComponentKMinusOneOfVertexK) {
  std::vector<std::vector<double>> seen;
  const Objective record = [&](const std::vector<double>& x) {
    seen.push_back(x);
    return 0.0;
  };
  runNelderMead(record, {1.0, 2.0});
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(seen[1], (std::vector<double>{1.0 + 0.05, 2.0}));
  EXPECT_EQ(seen[2], (std::vector<double>{1.0, 2.0 + 0.05}));
}

TEST(NelderMead, EqualValuesKeepTheirOrderAndNaNRanksLast) {
  // The start scores NaN, vertices 1 and 2 tie. Ordering puts vertex 1, then vertex 2, then the
  // NaN start. The first reflection mirrors the start through the centroid of the other two, no
  // step improves on the tie, so the simplex shrinks towards vertex 1 and then has converged:
  // the result is vertex 1. An unstable order would shrink towards vertex 2 instead.
  std::vector<std::vector<double>> seen;
  const Objective f = [&](const std::vector<double>& x) {
    seen.push_back(x);
    return (x[0] == 0.0 && x[1] == 0.0) ? kNaN : 5.0;
  };
  const NelderMeadRun run = runNelderMead(f, {0.0, 0.0});
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[3], (std::vector<double>{0.05, 0.05}));
  EXPECT_EQ(run.point, (std::vector<double>{0.05, 0.0}));
  EXPECT_EQ(run.orderings, 2);
}

TEST(NelderMead, StableOrderingDecidesTheResultAmongEqualBestValues) {
  // Every vertex scores the same except those with x > 0.5, which are worse. The start and the
  // stepped vertex 2 tie as best; the start stays first, and the spread never falls below the
  // tolerance until the bad vertex has been pulled in.
  const Objective f = [](const std::vector<double>& x) { return x[0] > 0.5 ? 1.0 : 0.0; };
  const std::vector<double> start{0.49, 7.0};
  EXPECT_EQ(minimizeNelderMead(f, start), start);
}

TEST(NelderMead, IterationLimitEndsAfterExactly450Orderings) {
  struct Case {
    const char* name;
    Objective f;
  };
  const std::vector<Case> cases{
      {"never a number", [](const std::vector<double>&) { return kNaN; }},
      {"unbounded below", [](const std::vector<double>& x) { return -x[0]; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NelderMeadRun run = runNelderMead(c.f, {0.0, 0.0});
    EXPECT_EQ(run.orderings, kNelderMeadMaxIterations);
    EXPECT_FALSE(run.converged);
  }
}

TEST(NelderMead, IterationLimitReturnsTheVertexRankedByTheLastOrdering) {
  // Always improving along x: each iteration's replacement is better than the current best, but
  // the last replacement is never ranked, so the result is the best vertex of the last ordering,
  // which is worse than the final replacement.
  std::vector<double> best{0.0};
  double bestValue = 0.0;
  const Objective f = [&](const std::vector<double>& x) {
    const double v = -x[0];
    if (v < bestValue) {
      bestValue = v;
      best = x;
    }
    return v;
  };
  const std::vector<double> result = minimizeNelderMead(f, {0.0});
  EXPECT_LT(-best[0], -result[0]);  // the final replacement is better than what is returned
  EXPECT_GT(result[0], 0.0);
}

TEST(NelderMead, MinimisesASmoothBowl) {
  const Objective bowl = [](const std::vector<double>& x) {
    return (x[0] - 3) * (x[0] - 3) + (x[1] + 1) * (x[1] + 1);
  };
  const NelderMeadRun run = runNelderMead(bowl, {0.0, 0.0});
  EXPECT_TRUE(run.converged);
  EXPECT_NEAR(run.point[0], 3.0, 0.01);
  EXPECT_NEAR(run.point[1], -1.0, 0.01);
}

}  // namespace
}  // namespace velk
