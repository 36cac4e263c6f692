/*
 * Checks the geometry that turns measured distances into anchor positions. Two distances to known
 * anchors give a third point by the law of cosines, which must form a triangle that is not too
 * flat. Its four mirror images are then scored by how well they fit the located anchors, and the
 * best is chosen. Finally the layout is moved into a common frame and written as one line per
 * anchor. Distances that are not usable numbers must end in a rejection at each stage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "core/survey/anchor_layout.h"

namespace velk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Halves go up, not away from zero: -0.5 becomes 0 and -1.5 becomes -1. NaN becomes the largest
// integer, so an error that could not be computed never looks like a small one.
TEST(RoundHalfUp, RoundsHalvesUpwardAndSaturates) {
  const std::vector<std::pair<double, std::int64_t>> cases{
      {0.5, 1},   {1.5, 2},      {2.4999, 2},  {-0.5, 0},      {-1.5, -1},
      {-2.6, -3}, {1e300, kMax}, {kInf, kMax}, {-1e300, kMin}, {kNaN, kMax}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(roundHalfUp(value), expected) << value;
}

// The list holds triples of x, y and measured distance. The error for an anchor is the gap between
// the measured distance and the one from the point.
TEST(FilterAnchorPosition2, RoundsEachErrorThenTheMean) {
  // Raw errors 0.5 and 1.5 become 1 and 2; their mean 1.5 becomes 2.
  const std::vector<double> coordinates{0.0, 0.0, 10.5, 20.0, 0.0, 11.5};
  // Rounding only at the end would give a mean of (0.5 + 1.5) / 2 = 1 in place of 2.
  EXPECT_EQ(anchorDistanceTest({10.0, 0.0}, coordinates), std::make_pair(true, std::int64_t{2}));
}

TEST(FilterAnchorPosition2, AcceptsMeanErrorsBelowOneThousand) {
  const std::vector<std::pair<double, std::pair<bool, std::int64_t>>> cases{
      {999.0, {true, 999}}, {999.49, {true, 999}}, {999.5, {false, 1000}}, {1000.0, {false, 1000}}};
  for (const auto& [d, expected] : cases) {
    // Point on the anchor: the error is d itself.
    EXPECT_EQ(anchorDistanceTest({3.0, 4.0}, {3.0, 4.0, d}), expected) << d;
  }
}

// A point or distance that is not a finite number, or an empty list of anchors, gives the reserved
// error and a refusal. Without located anchors there is no mean to judge by.
TEST(FilterAnchorPosition2, UnmeasurableCandidatesAreNeverAcceptable) {
  const std::pair<bool, std::int64_t> rejected{false, kUnmeasurableError};
  const std::vector<double> one{0.0, 0.0, 100.0};
  EXPECT_EQ(anchorDistanceTest({kNaN, 0.0}, one), rejected);
  EXPECT_EQ(anchorDistanceTest({kInf, 0.0}, one), rejected);
  EXPECT_EQ(anchorDistanceTest({0.0, 0.0}, {0.0, 0.0, kNaN}), rejected);
  EXPECT_EQ(anchorDistanceTest({0.0, 0.0}, {}), rejected) << "no located anchor";
  // A trailing incomplete triple takes no part.
  EXPECT_EQ(anchorDistanceTest({0.0, 0.0}, {0.0, 0.0, 7.0, 1.0}),
            std::make_pair(true, std::int64_t{7}));
}

// With the base of 500 on the x axis, x2 = (500^2 + 400^2 - 300^2) / (2 * 500) = 320 and y2 =
// sqrt(400^2 - 320^2) = 240. That height is above half of both sides, 200 and 150, so the shape is
// accepted.
TEST(ThirdAnchorCandidate, PlacesTheTriangleByTheLawOfCosines) {
  const TriangleCandidate c = thirdAnchorCandidate(500.0, 400.0, 300.0);
  EXPECT_DOUBLE_EQ(c.x2, 320.0);
  EXPECT_DOUBLE_EQ(c.y2, 240.0);
  EXPECT_TRUE(isWellShapedTriangle(c, 400.0, 300.0));
}

TEST(ThirdAnchorCandidate, TruncatesTheDistancesFirst) {
  const TriangleCandidate c = thirdAnchorCandidate(500.9, 400.99, 300.5);
  EXPECT_DOUBLE_EQ(c.x2, 320.0);
  EXPECT_DOUBLE_EQ(c.y2, 240.0);
  // The numerator is an exact integer: 501^2 + 400^2 - 299^2 = 321600, over 1002.
  EXPECT_DOUBLE_EQ(thirdAnchorCandidate(501.2, 400.0, 299.7).x2, 321600.0 / 1002.0);
}

TEST(ThirdAnchorCandidate, FlatTriangleIsNotWellShaped) {
  // a=500, b=300, c=210: x2 = 295.9, y2 = sqrt(|90000 - 295.9^2|) ~ 49.4, below 150.
  const TriangleCandidate c = thirdAnchorCandidate(500.0, 300.0, 210.0);
  EXPECT_NEAR(c.y2, std::sqrt(90000.0 - 295.9 * 295.9), 1e-9);
  EXPECT_FALSE(isWellShapedTriangle(c, 300.0, 210.0));
  // Each base angle must reach 30 degrees: half of either distance is the limit.
  EXPECT_TRUE(isWellShapedTriangle({0.0, 150.0}, 300.0, 300.0));
  // Half of 300.2 is 150.1, just above the height of 150, so the limit itself passes and anything
  // below it fails.
  EXPECT_FALSE(isWellShapedTriangle({0.0, 150.0}, 300.0, 300.2));
  // The height counts by its size, so a point below the axis is judged like its mirror image.
  EXPECT_TRUE(isWellShapedTriangle({0.0, -150.0}, 300.0, 100.0));
}

// A base of zero leads to a division by zero, giving infinity, or NaN when the other two sides are
// equal. Comparisons with NaN are false, so the shape test refuses it without a special case.
TEST(ThirdAnchorCandidate, DegenerateDistancesGiveUnusableCandidates) {
  const TriangleCandidate zeroBase = thirdAnchorCandidate(0.0, 400.0, 300.0);
  EXPECT_FALSE(std::isfinite(zeroBase.x2));
  EXPECT_FALSE(isWellShapedTriangle(thirdAnchorCandidate(0.0, 300.0, 300.0), 300.0, 300.0));
  // 1e12 is finite, but its square, 1e24, is beyond a 64-bit integer, and it ends as NaN like the
  // others.
  for (double bad : {kNaN, kInf, 1e12}) {
    const TriangleCandidate c = thirdAnchorCandidate(500.0, bad, 300.0);
    EXPECT_TRUE(std::isnan(c.x2) && std::isnan(c.y2)) << bad;
    EXPECT_FALSE(anchorDistanceTest({c.x2, c.y2}, {0.0, 0.0, 1.0}).first);
  }
}

// Located anchors for a true position (-3000, 4000): distances 5000, 5000 and 1000.
const std::vector<double> kOnlyMirrorX{0.0,    0.0,     5000.0, -6000.0, 0.0,
                                       5000.0, -3000.0, 3000.0, 1000.0};

TEST(ChooseAnchorTrial, TakesTheOnlyAcceptableMirrorImage) {
  const AnchorTrialOutcome outcome = chooseAnchorTrial(3000.0, 4000.0, kOnlyMirrorX);
  // The order of the trials matters, since the index chosen refers to it: the point as given, then
  // x negated, then both, then y.
  EXPECT_EQ(outcome.trials, (std::array<Point2, 4>{Point2{3000, 4000}, Point2{-3000, 4000},
                                                   Point2{-3000, -4000}, Point2{3000, -4000}}));
  // For (3000, 4000) the three errors round to 0, 4849 and 5083, with a mean of 3311. For (-3000,
  // -4000) just the third anchor disagrees, by 7000 - 1000 = 6000, so its mean is 2000.
  EXPECT_EQ(outcome.errors, (std::array<std::int64_t, 4>{3311, 0, 2000, 4356}));
  EXPECT_EQ(outcome.acceptable, (std::array<bool, 4>{false, true, false, false}));
  EXPECT_TRUE(outcome.anyAcceptable);
  EXPECT_EQ(outcome.lastAcceptable, (Point2{-3000, 4000}));
  EXPECT_EQ(outcome.chosenIndex, 1u);
  EXPECT_EQ(outcome.chosen(), (Point2{-3000, 4000}));
}

// The outcome keeps two answers, the last trial under the limit and the one with the smallest
// error. Here (-3000, -4000) misses the third anchor alone, by 5000 - 3000 = 2000, and 2000 / 3
// rounds to 667.
TEST(ChooseAnchorTrial, LastAcceptableAndSmallestErrorCanDiffer) {
  // The third anchor at (-3000, 1000) leaves (-3000, -4000) acceptable too, with error 667.
  const std::vector<double> coordinates{0.0,    0.0,     5000.0, -6000.0, 0.0,
                                        5000.0, -3000.0, 1000.0, 3000.0};
  const AnchorTrialOutcome outcome = chooseAnchorTrial(3000.0, 4000.0, coordinates);
  EXPECT_EQ(outcome.errors, (std::array<std::int64_t, 4>{2852, 0, 667, 3220}));
  EXPECT_EQ(outcome.lastAcceptable, (Point2{-3000, -4000}));
  EXPECT_EQ(outcome.chosenIndex, 1u);
}

// A single anchor at the origin cannot tell the images apart. The choice falls on the first of
// equals, while the last acceptable one is by definition the last.
TEST(ChooseAnchorTrial, EqualErrorsChooseTheFirstTrial) {
  const AnchorTrialOutcome outcome = chooseAnchorTrial(0.0, 4000.0, {0.0, 0.0, 4000.0});
  EXPECT_EQ(outcome.errors, (std::array<std::int64_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(outcome.chosenIndex, 0u);
  EXPECT_EQ(outcome.lastAcceptable, (Point2{0.0, -4000.0}));
}

// One coordinate without a number is enough to spoil all four images, since negating NaN leaves
// NaN. The index then stays 0, so callers must look at anyAcceptable before using the choice.
TEST(ChooseAnchorTrial, NothingIsAcceptableWithoutANumber) {
  for (const auto& [x, y] : {std::pair{kNaN, 4000.0}, std::pair{3000.0, kNaN}}) {
    const AnchorTrialOutcome outcome = chooseAnchorTrial(x, y, kOnlyMirrorX);
    EXPECT_FALSE(outcome.anyAcceptable);
    EXPECT_EQ(outcome.acceptable, (std::array<bool, 4>{}));
    EXPECT_EQ(outcome.errors,
              (std::array<std::int64_t, 4>{kUnmeasurableError, kUnmeasurableError,
                                           kUnmeasurableError, kUnmeasurableError}));
    EXPECT_EQ(outcome.chosenIndex, 0u);
  }
}

TEST(ChooseAnchorTrial, MeasurableTrialBeatsUnmeasurableEvenAtTheSameError) {
  // (x, 0) overflows the distance to an anchor at (-9e153, 0); (-x, 0) does not, and its huge
  // error saturates to the same integer as the unmeasurable one.
  const AnchorTrialOutcome outcome = chooseAnchorTrial(1e154, 0.0, {-9e153, 0.0, 0.0});
  EXPECT_EQ(outcome.errors[0], kUnmeasurableError);
  EXPECT_EQ(outcome.chosenIndex, 1u);
  EXPECT_FALSE(outcome.anyAcceptable);
}

TEST(NormalizeAnchorFrame, PutsFirstAtOriginAndSecondOnPositiveXAxis) {
  std::vector<Point2> positions{{100, 100}, {100, 300}, {300, 100}, {0, 0}};
  normalizeAnchorFrame(positions);
  // Subtracting (100, 100) puts the second point at (0, 200); a quarter turn clockwise brings it
  // to (200, 0) and takes (x, y) to (y, -x), so (200, 0) becomes (0, -200).
  const std::vector<Point2> expected{{0, 0}, {200, 0}, {0, -200}, {-100, 100}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(positions[i].x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(positions[i].y, expected[i].y, 1e-9) << i;
  }
  // The origin is compared exactly, because turning zero leaves no rounding error, unlike the
  // other points.
  EXPECT_EQ(positions[0], (Point2{0, 0}));
}

// A single point has no second one to give a direction, so it is moved to the origin without a
// turn; an empty list is left as it is.
TEST(NormalizeAnchorFrame, ShortListsAreOnlyMoved) {
  std::vector<Point2> one{{5, 7}};
  normalizeAnchorFrame(one);
  EXPECT_EQ(one, (std::vector<Point2>{{0, 0}}));
  std::vector<Point2> none;
  normalizeAnchorFrame(none);
  EXPECT_TRUE(none.empty());
}

TEST(RotatePoint, TurnsCounterClockwise) {
  // The cosine of the nearest double to pi / 2 is tiny but not zero, hence the tolerance.
  const Point2 p = rotatePoint({1.0, 0.0}, std::numbers::pi / 2);
  EXPECT_NEAR(p.x, 0.0, 1e-15);
  EXPECT_NEAR(p.y, 1.0, 1e-15);
}

// Coordinates are truncated toward zero, not rounded: 199.999 is written as 199 and -3.7 as -3.
// The tiny rest left by the rotation becomes a plain 0.
TEST(AnchorParameterLine, WritesTruncatedCoordinatesAndDeviceFigures) {
  AdminRecord info;
  info.hwId = 71;
  info.sensorsData.vBat = 3012;
  info.uwb.txPow = 10;
  info.bt.btPower = 4;
  // The rotated second anchor of the normalisation example: (200, 1.2e-14).
  EXPECT_EQ(anchorParameterLine("0A0002", {200.00000000000003, 1.2e-14}, &info),
            "DID:0A0002 X : 200 Y : 0 Z : 110 HWID: 71 VBAT: 3012 UWBPower: 10 BTPower: 4");
  EXPECT_EQ(anchorParameterLine("0A0003", {-3.7, 199.999}, &info),
            "DID:0A0003 X : -3 Y : 199 Z : 110 HWID: 71 VBAT: 3012 UWBPower: 10 BTPower: 4");
}

// A null record is allowed and gives zeros for the device figures, while the coordinates are still
// written. -0.5 comes out as 0 without a sign.
TEST(AnchorParameterLine, WithoutAPacketWritesZeros) {
  EXPECT_EQ(anchorParameterLine("0A0001", {12.9, -0.5}, nullptr),
            "DID:0A0001 X : 12 Y : 0 Z : 110 HWID: 0 VBAT: 0 UWBPower: 0 BTPower: 0");
  // Coordinates without an integer do not throw here: NaN is written as 0 and infinity as the
  // largest 64-bit integer.
  EXPECT_EQ(anchorParameterLine("0A0001", {kNaN, kInf}, nullptr),
            "DID:0A0001 X : 0 Y : 9223372036854775807 Z : 110 HWID: 0 VBAT: 0 UWBPower: 0 "
            "BTPower: 0");
}

}  // namespace
}  // namespace velk
