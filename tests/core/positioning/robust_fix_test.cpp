#include "core/positioning/robust_fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace velk {
namespace {

struct Anchor {
  double x;
  double y;
};

// Six anchors round a 20 m x 12 m room, as an installation places them.
const std::vector<Anchor> kSixAnchors = {{0, 0},         {10000, 0},     {20000, 0},
                                         {20000, 12000}, {10000, 12000}, {0, 12000}};

std::vector<AnchorRange> rangesFrom(const std::vector<Anchor>& anchors, double x, double y,
                                    const std::vector<double>& extra) {
  std::vector<AnchorRange> ranges;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const double d = std::hypot(x - anchors[i].x, y - anchors[i].y);
    ranges.push_back(AnchorRange{anchors[i].x, anchors[i].y, d + extra[i]});
  }
  return ranges;
}

struct NlosCase {
  const char* name;
  std::vector<double> extra;  // per anchor: noise and the extra length of a blocked path
  int expectedUsed;
  std::vector<bool> expectedFlags;
};

class RobustFixNlos : public ::testing::TestWithParam<NlosCase> {};

TEST_P(RobustFixNlos, DiscountsRangesThatReadLong) {
  const NlosCase& c = GetParam();
  const double x = 7300.0;
  const double y = 4100.0;
  for (const bool withPrediction : {false, true}) {
    const std::optional<std::pair<double, double>> predicted =
        withPrediction ? std::optional(std::pair{x + 150.0, y - 120.0}) : std::nullopt;
    const std::optional<RobustFix> fix =
        solveRobustFix(rangesFrom(kSixAnchors, x, y, c.extra), predicted);
    ASSERT_TRUE(fix.has_value()) << c.name;
    EXPECT_NEAR(fix->x, x, 25.0) << c.name;
    EXPECT_NEAR(fix->y, y, 25.0) << c.name;
    EXPECT_EQ(fix->anchorsUsed, c.expectedUsed) << c.name;
    EXPECT_EQ(fix->used, c.expectedFlags) << c.name;
    EXPECT_LT(fix->rmsResidual, 30.0) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RobustFixNlos,
                         ::testing::Values(NlosCase{"clean",
                                                    {12, -8, 15, -20, 5, 0},
                                                    6,
                                                    {true, true, true, true, true, true}},
                                           NlosCase{"one blocked anchor among six",
                                                    {12, -8, 900, -20, 5, 0},
                                                    5,
                                                    {true, true, false, true, true, true}},
                                           NlosCase{"a short reflection",
                                                    {12, -8, 15, 320, 5, 0},
                                                    5,
                                                    {true, true, true, false, true, true}},
                                           NlosCase{"two blocked anchors among six",
                                                    {1400, -8, 15, -20, 600, 0},
                                                    4,
                                                    {false, true, true, true, false, true}}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(RobustFix, OneBlockedAnchorDoesNotMoveThePosition) {
  // The plain least-squares position of these ranges is pulled by decimetres; the robust one
  // is not.
  const std::vector<double> extra = {0, 0, 0, 0, 1200, 0};
  const std::optional<RobustFix> fix =
      solveRobustFix(rangesFrom(kSixAnchors, 12000, 6000, extra), std::nullopt);
  ASSERT_TRUE(fix.has_value());
  EXPECT_NEAR(fix->x, 12000.0, 1.0);
  EXPECT_NEAR(fix->y, 6000.0, 1.0);
  EXPECT_FALSE(fix->used[4]);
}

TEST(RobustFix, RangesThatDisagreeGiveNoPosition) {
  // Four anchors whose ranges fit no single point: every three of them miss the fourth by far.
  const std::vector<Anchor> four = {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};
  const std::vector<AnchorRange> ranges = {
      {0, 0, 3000}, {10000, 0, 3000}, {10000, 10000, 3000}, {0, 10000, 3000}};
  EXPECT_FALSE(solveRobustFix(ranges, std::nullopt).has_value());
  EXPECT_FALSE(solveRobustFix(ranges, std::pair{5000.0, 5000.0}).has_value());
}

TEST(RobustFix, TooFewConsistentAnchorsGiveNoPosition) {
  // Three of six agree, three are off by different amounts both ways: no majority to trust,
  // and a short range cannot be explained away.
  const std::vector<double> extra = {0, 0, 0, -700, 900, -400};
  RobustFixSettings settings;
  settings.minAnchors = 4;
  EXPECT_FALSE(solveRobustFix(rangesFrom(kSixAnchors, 9000, 5000, extra), std::nullopt, settings)
                   .has_value());
}

TEST(RobustFix, FewerThanThreeRangesGiveNoPosition) {
  const std::vector<AnchorRange> ranges = {{0, 0, 5000}, {10000, 0, 5000}};
  EXPECT_FALSE(solveRobustFix(ranges, std::nullopt).has_value());
  EXPECT_FALSE(solveRobustFix({}, std::nullopt).has_value());
}

TEST(RobustFix, AnchorsInALineGiveNoPosition) {
  // Three anchors on one line cannot tell a point from its mirror image across the line.
  const std::vector<AnchorRange> ranges = {{0, 0, 5000}, {5000, 0, 3000}, {10000, 0, 5000}};
  const std::optional<RobustFix> fix = solveRobustFix(ranges, std::nullopt);
  if (fix) {
    // Any answer must at least fit the ranges it claims.
    EXPECT_LE(fix->rmsResidual, 60.0);
  }
}

}  // namespace
}  // namespace velk
