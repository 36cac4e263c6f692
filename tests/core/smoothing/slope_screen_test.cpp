#include "core/smoothing/slope_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace velk {
namespace {

TEST(MiddleSliceMean, TakesTheMiddleOfTheSortedValues) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  const std::vector<Case> cases{
      {{7.0}, 7.0},                                      // [0, 1)
      {{9.0, -3.0}, 9.0},                                // [1, 2): the larger
      {{5.0, 1.0, 3.0}, 3.0},                            // [1, 2)
      {{40.0, 1.0, 2.0, -40.0}, 1.5},                    // [1, 3): the middle two
      {{10.0, -10.0, 1.0, 2.0, 3.0}, 2.0},               // [1, 4)
      {{100.0, 1.0, 4.0, 2.0, -100.0, 50.0}, 56.0 / 3},  // [2, 5): 2, 4, 50
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.size());
    EXPECT_DOUBLE_EQ(middleSliceMean(c.values), c.expected);
  }
  EXPECT_TRUE(std::isnan(middleSliceMean({})));
}

// It orders only the middle of the values; the result must still be bit for bit the mean of a
// full sort's middle slice, summed in ascending order. Ties and repeated values included.
TEST(MiddleSliceMean, EqualsTheMeanOfAFullySortedMiddleBitForBit) {
  std::mt19937_64 random(3);
  std::normal_distribution<double> slope(0.0, 1.3);
  for (std::size_t n = 1; n <= 60; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> values(n);
      for (double& v : values)
        v = trial % 4 == 0 ? std::round(slope(random) * 4) / 4 : slope(random);
      std::vector<double> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      const auto from = static_cast<std::size_t>(std::round(static_cast<double>(n) * 0.25));
      const auto to = static_cast<std::size_t>(std::round(static_cast<double>(n) * 0.75));
      double sum = 0.0;
      for (std::size_t i = from; i < to; ++i) sum += sorted[i];
      const double expected = sum / static_cast<double>(to - from);
      const double got = middleSliceMean(values);
      EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << n << " values, trial " << trial;
    }
  }
}

TEST(MeanSlopes, PartnersAreAtLeastEightyApartAndKeepTheSignOfThePositionDifference) {
  // Times 40 (cycle c period 8), 115 (cycle c+1 period 7) and 120 (cycle c+1 period 8).
  const std::vector<RawPoint> points{{40, 1000, 5000}, {115, 7777, 7777}, {120, 1800, 4200}};
  const auto slopes = meanSlopes(points);
  ASSERT_EQ(slopes.size(), 3u);
  // 40 and 115 are 75 apart: the middle point has no partner at all.
  EXPECT_FALSE(slopes[1].has_value());
  ASSERT_TRUE(slopes[0].has_value());
  ASSERT_TRUE(slopes[2].has_value());
  EXPECT_DOUBLE_EQ(slopes[0]->mx, 800.0 / 1000 / 80);
  EXPECT_DOUBLE_EQ(slopes[0]->my, -800.0 / 1000 / 80);
  // The later point looks back: same time gap, position difference reversed.
  EXPECT_DOUBLE_EQ(slopes[2]->mx, -800.0 / 1000 / 80);
  EXPECT_DOUBLE_EQ(slopes[2]->my, 800.0 / 1000 / 80);
}

TEST(ScreenSlopes, DropsOutliersPerAxisAndKeepsTheBoundary) {
  // Mx = (0 + 0 + 0 + 0 + 10) / 5 = 2: the zeros lie exactly 2.0 away and stay; 10 goes.
  // The y slopes all agree, so every point with a slope is selected for y.
  const std::vector<std::optional<MeanSlope>> slopes{MeanSlope{0, 1}, MeanSlope{0, 1},
                                                     std::nullopt,    MeanSlope{0, 1},
                                                     MeanSlope{0, 1}, MeanSlope{10, 1}};
  const SlopeSelection selection = screenSlopes(slopes);
  EXPECT_EQ(selection.forX, (std::vector<std::size_t>{0, 1, 3, 4}));
  EXPECT_EQ(selection.forY, (std::vector<std::size_t>{0, 1, 3, 4, 5}));
}

TEST(ScreenSlopes, NoSlopesSelectNothing) {
  const SlopeSelection selection = screenSlopes({std::nullopt, std::nullopt});
  EXPECT_TRUE(selection.forX.empty());
  EXPECT_TRUE(selection.forY.empty());
}

}  // namespace
}  // namespace velk
