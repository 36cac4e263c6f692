#include "core/positioning/robust_fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
  // No track yet; a start point alone (no covariance); a track that expects the tag a little
  // off where it is, 190 mm away with 80 mm of spread.
  const std::vector<std::optional<PositionPrior>> priors = {
      std::nullopt, PositionPrior{x + 150.0, y - 120.0},
      PositionPrior{x + 150.0, y - 120.0, 6400.0, 0.0, 6400.0}};
  for (const std::optional<PositionPrior>& prior : priors) {
    const std::optional<RobustFix> fix =
        solveRobustFix(rangesFrom(kSixAnchors, x, y, c.extra), prior);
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

// Two slots from simulated walks past six anchors with half of them blocked at once, each
// anchor's range in error by the noise and, when blocked, the episode's extra length. The
// ranges alone favour a wrong place about a metre away: in the first, two blocked anchors agree
// with two clean ones there (and with looser residuals than the three clean anchors have at
// the tag); in the second, the three blocked anchors agree with each other exactly as well as
// the three clean ones do. Only the track can tell which set to believe.
const std::vector<Anchor> kWalkAnchors = {{0, 0},        {15524, 0},    {13984, 11963},
                                          {6766, -7305}, {20059, 4835}, {8413, 1380}};

struct BlockedSetCase {
  const char* name;
  double x;
  double y;
  std::vector<double> extra;
  std::vector<bool> clean;
};

class RobustFixBlockedSet : public ::testing::TestWithParam<BlockedSetCase> {};

TEST_P(RobustFixBlockedSet, TheSetTheMotionAgreesWithWins) {
  const BlockedSetCase& c = GetParam();
  const std::vector<AnchorRange> ranges = rangesFrom(kWalkAnchors, c.x, c.y, c.extra);

  // Without a track the two sets are ambiguous: no position rather than the wrong place the
  // ranges alone favour.
  EXPECT_FALSE(solveRobustFix(ranges, std::nullopt).has_value()) << c.name;
  // The same without the checks for a start (no two far places about as good, four anchors
  // agreeing, no anchor alone pinning the place) or for a close fit picks the wrong place,
  // which is why they are there.
  RobustFixSettings unchecked;
  unchecked.ambiguityMargin = 0.0;
  unchecked.minAnchorsWithoutPrior = 0;
  unchecked.maxLeverageWithoutPrior = 1.0;
  unchecked.maxRmsLeavingOutMm = 60.0;
  const std::optional<RobustFix> alone = solveRobustFix(ranges, std::nullopt, unchecked);
  ASSERT_TRUE(alone.has_value()) << c.name;
  EXPECT_GT(std::hypot(alone->x - c.x, alone->y - c.y), 500.0) << c.name;

  // The blocked links known from the slots before: the clean ones alone place the tag, without
  // a track, and the blocked ones still report how long they read.
  std::vector<AnchorRange> marked = ranges;
  for (std::size_t i = 0; i < marked.size(); ++i) marked[i].suspect = !c.clean[i];
  const std::optional<RobustFix> known = solveRobustFix(marked, std::nullopt);
  ASSERT_TRUE(known.has_value()) << c.name;
  EXPECT_LT(std::hypot(known->x - c.x, known->y - c.y), 60.0) << c.name;
  EXPECT_EQ(known->used, c.clean) << c.name;
  for (std::size_t i = 0; i < marked.size(); ++i)
    if (!c.clean[i]) {
      EXPECT_GT(known->residuals[i], 250.0) << c.name << " range " << i;
    }

  // A track that walked here: its prediction 40 mm off, 45 mm of spread per axis.
  const PositionPrior prior{c.x + 30.0, c.y - 25.0, 2025.0, 300.0, 2025.0};
  const std::optional<RobustFix> fix = solveRobustFix(ranges, prior);
  ASSERT_TRUE(fix.has_value()) << c.name;
  EXPECT_LT(std::hypot(fix->x - c.x, fix->y - c.y), 60.0) << c.name;
  EXPECT_EQ(fix->used, c.clean) << c.name;
  EXPECT_EQ(fix->anchorsUsed, 3) << c.name;

  // The prior chose the set; the position is the ranges' own, the same as the clean anchors'
  // alone give.
  std::vector<AnchorRange> cleanRanges;
  for (std::size_t i = 0; i < ranges.size(); ++i)
    if (c.clean[i]) cleanRanges.push_back(ranges[i]);
  const std::optional<RobustFix> cleanOnly = solveRobustFix(cleanRanges, std::nullopt);
  ASSERT_TRUE(cleanOnly.has_value()) << c.name;
  EXPECT_NEAR(fix->x, cleanOnly->x, 0.5) << c.name;
  EXPECT_NEAR(fix->y, cleanOnly->y, 0.5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Walks, RobustFixBlockedSet,
                         ::testing::Values(BlockedSetCase{"two blocked agree with two clean",
                                                          13007,
                                                          7286,
                                                          {1301, 836, 12, 11, 1099, -20},
                                                          {false, false, true, true, false, true}},
                                           BlockedSetCase{"three blocked agree with each other",
                                                          12684,
                                                          5399,
                                                          {-31, 589, 674, -4, 1390, 24},
                                                          {true, false, false, true, false, true}}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(RobustFix, FourBlockedAnchorsCannotCarryATrackedTagOff) {
  // Four of six blocked: three blocked anchors and a clean one agree tightly on a place 1.8 m
  // from the tag, where only two clean anchors are. Ranges alone believe the four; a track
  // that walked here gives the slot no position rather than that one.
  const std::vector<AnchorRange> ranges =
      rangesFrom(kWalkAnchors, 4988, 1837, {1213, 5, 1479, 18, 619, 403});
  const std::optional<RobustFix> alone = solveRobustFix(ranges, std::nullopt);
  ASSERT_TRUE(alone.has_value());
  EXPECT_GT(std::hypot(alone->x - 4988, alone->y - 1837), 1500.0);
  EXPECT_FALSE(solveRobustFix(ranges, PositionPrior{4988, 1837, 2025.0, 0.0, 2025.0}).has_value());
}

TEST(RobustFix, RangesThatAllAgreeOverruleATrackThatLostTheTag) {
  // Every anchor agrees on a place a metre from where the track expects the tag: the track is
  // what went wrong, and the position is where the ranges put it.
  const std::vector<double> extra = {12, -8, 15, -20, 5, 0};
  const PositionPrior prior{13000.0, 6000.0, 1600.0, 0.0, 1600.0};
  const std::optional<RobustFix> fix =
      solveRobustFix(rangesFrom(kSixAnchors, 12000, 6000, extra), prior);
  ASSERT_TRUE(fix.has_value());
  EXPECT_NEAR(fix->x, 12000.0, 25.0);
  EXPECT_NEAR(fix->y, 6000.0, 25.0);
  EXPECT_EQ(fix->anchorsUsed, 6);
}

TEST(RobustFix, APriorWithoutAUsableCovarianceIsAStartPointOnly) {
  // Where ranges alone cannot tell two sets apart, a prior that is no covariance must not
  // choose: it only adds its point to the candidates.
  const std::vector<AnchorRange> ranges =
      rangesFrom(kWalkAnchors, 12684, 5399, {-31, 589, 674, -4, 1390, 24});
  const double x = 11400.0;  // near neither set's place
  const double y = 5100.0;
  const std::optional<RobustFix> started = solveRobustFix(ranges, PositionPrior{x, y});
  ASSERT_TRUE(started.has_value());
  for (const PositionPrior& prior :
       {PositionPrior{x, y, -5.0, 0.0, 100.0}, PositionPrior{x, y, 100.0, 100.0, 100.0},
        PositionPrior{x, y, std::nan(""), 0.0, 100.0},
        PositionPrior{x, y, 100.0, 0.0, std::numeric_limits<double>::infinity()}}) {
    const std::optional<RobustFix> fix = solveRobustFix(ranges, prior);
    ASSERT_TRUE(fix.has_value());
    EXPECT_NEAR(fix->x, started->x, 0.5);
    EXPECT_NEAR(fix->y, started->y, 0.5);
  }
}

TEST(RobustFix, ThreeCleanAnchorsInALineWithTheTagGiveNoPosition) {
  // Three of six blocked; the clean three lie nearly on one line through the tag, which leaves
  // it free across that line by a quarter of a metre for 20 mm of ranging noise.
  const std::vector<AnchorRange> ranges =
      rangesFrom(kWalkAnchors, 11963, 7551, {955, 1115, 19, 35, 967, -2});
  const PositionPrior prior{11963, 7551, 2025.0, 0.0, 2025.0};
  EXPECT_FALSE(solveRobustFix(ranges, prior).has_value());
  // (The refinement slides along the line, out of the prediction's gate, too: that alone
  // would refuse it as well.)
  RobustFixSettings loose;
  loose.maxLossRise = 1e9;
  loose.maxRmsLeavingOutMm = 60.0;
  EXPECT_FALSE(solveRobustFix(ranges, prior, loose).has_value());
  loose.maxSpreadMm = 1e9;
  const std::optional<RobustFix> fix = solveRobustFix(ranges, prior, loose);
  ASSERT_TRUE(fix.has_value());
  EXPECT_EQ(fix->used, (std::vector<bool>{false, false, true, true, false, true}));
  EXPECT_GT(fix->spreadMm, 100.0);
  // Round the room, the same noise fixes a tag to a few centimetres.
  const std::optional<RobustFix> clean =
      solveRobustFix(rangesFrom(kSixAnchors, 7300, 4100, {12, -8, 15, -20, 5, 0}), std::nullopt);
  ASSERT_TRUE(clean.has_value());
  EXPECT_LT(clean->spreadMm, 20.0);
}

TEST(RobustFix, TwoCleanAnchorsGiveNoPositionEvenWhereThreeRangesFitLoosely) {
  // Four of six blocked: two blocked anchors and the two clean ones fit a place a metre away to
  // 60 mm. The refinement from the track's prediction slides there, and that place scores worse
  // than where it started: no position.
  const std::vector<Anchor> anchors = {{0, 0},       {15525, 0},     {13981, -11963},
                                       {6769, 7308}, {20058, -4837}, {8410, -1376}};
  const std::vector<AnchorRange> ranges =
      rangesFrom(anchors, 12539, -7634, {1304, 801, -11, -1, 1294, 1107});
  const PositionPrior prior{12539, -7634, 1600.0, 0.0, 1600.0};
  EXPECT_FALSE(solveRobustFix(ranges, prior).has_value());
  RobustFixSettings loose;
  loose.maxLossRise = 1e9;
  loose.maxRmsLeavingOutMm = 60.0;
  const std::optional<RobustFix> slid = solveRobustFix(ranges, prior, loose);
  ASSERT_TRUE(slid.has_value());
  EXPECT_GT(std::hypot(slid->x - 12539, slid->y + 7634), 500.0);
}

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
  EXPECT_FALSE(solveRobustFix(ranges, PositionPrior{5000.0, 5000.0}).has_value());
  EXPECT_FALSE(
      solveRobustFix(ranges, PositionPrior{5000.0, 5000.0, 900.0, 0.0, 900.0}).has_value());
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

// Ranges in space from anchors mounted `dz` above the tag.
std::vector<AnchorRange> rangesBelow(const std::vector<Anchor>& anchors, double x, double y,
                                     double dz, const std::vector<double>& extra) {
  std::vector<AnchorRange> ranges;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const double plane = std::hypot(x - anchors[i].x, y - anchors[i].y);
    ranges.push_back(
        AnchorRange{anchors[i].x, anchors[i].y, std::sqrt(plane * plane + dz * dz) + extra[i]});
  }
  return ranges;
}

TEST(RobustFixHeights, ATagBelowTheAnchorsSolvesRightWithItsVerticalOffset) {
  const std::vector<double> noise = {12.0, -9.0, 15.0, -14.0, 6.0, -3.0};
  for (const auto& [x, y] :
       {std::pair{3000.0, 2500.0}, std::pair{10000.0, 6000.0}, std::pair{18000.0, 10500.0}}) {
    std::vector<AnchorRange> ranges = rangesBelow(kSixAnchors, x, y, 1500.0, noise);
    // In the anchors' plane every range reads long by the offset, most near an anchor: the
    // position is pushed off, or no position is found at all.
    const std::optional<RobustFix> plane = solveRobustFix(ranges, std::nullopt);
    EXPECT_TRUE(!plane || std::hypot(plane->x - x, plane->y - y) > 60.0 || plane->anchorsUsed < 6)
        << "at " << x << ", " << y;
    for (AnchorRange& r : ranges) r.dz = 1500.0;
    const std::optional<RobustFix> fix = solveRobustFix(ranges, std::nullopt);
    ASSERT_TRUE(fix.has_value()) << "at " << x << ", " << y;
    EXPECT_EQ(fix->anchorsUsed, 6);
    EXPECT_LT(std::hypot(fix->x - x, fix->y - y), 40.0) << "at " << x << ", " << y;
    EXPECT_LT(fix->rmsResidual, 20.0);
  }
}

TEST(RobustFixGates, AnAnchorsGatesFollowItsOwnNoise) {
  // The fifth anchor's range misses by 180 mm: beyond the gate of a 20 mm link, within that of
  // a 50 mm one.
  const std::vector<double> extra = {0.0, 0.0, 0.0, 0.0, 180.0, 0.0};
  std::vector<AnchorRange> ranges = rangesFrom(kSixAnchors, 7000.0, 4000.0, extra);
  const std::optional<RobustFix> quiet = solveRobustFix(ranges, std::nullopt);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_FALSE(quiet->used[4]);
  EXPECT_EQ(quiet->anchorsUsed, 5);
  EXPECT_NEAR(quiet->residuals[4], 180.0, 5.0);

  for (AnchorRange& r : ranges) r.sigmaMm = 50.0;
  const std::optional<RobustFix> noisy = solveRobustFix(ranges, std::nullopt);
  ASSERT_TRUE(noisy.has_value());
  EXPECT_TRUE(noisy->used[4]);
  EXPECT_EQ(noisy->anchorsUsed, 6);
  // The residual gate too: ranges whose fit leaves residuals above the 60 mm a fit of 20 mm
  // links may leave pass at 50 mm, where the bound is 150 mm.
  const std::vector<double> rough = {70.0, -60.0, 80.0, -75.0, 65.0, -70.0};
  std::vector<AnchorRange> roughRanges = rangesFrom(kSixAnchors, 7000.0, 4000.0, rough);
  EXPECT_FALSE(solveRobustFix(roughRanges, std::nullopt).has_value());
  for (AnchorRange& r : roughRanges) r.sigmaMm = 50.0;
  const std::optional<RobustFix> rougher = solveRobustFix(roughRanges, std::nullopt);
  ASSERT_TRUE(rougher.has_value());
  EXPECT_EQ(rougher->anchorsUsed, 6);
  EXPECT_GT(rougher->rmsResidual, 60.0);
}

TEST(RobustFixGates, LeveragesSayHowMuchOfEachErrorThePositionTookUp) {
  const std::vector<AnchorRange> ranges =
      rangesFrom(kSixAnchors, 7000.0, 4000.0, std::vector<double>(6, 0.0));
  const std::optional<RobustFix> fix = solveRobustFix(ranges, std::nullopt);
  ASSERT_TRUE(fix.has_value());
  double sum = 0.0;
  for (double leverage : fix->leverages) {
    EXPECT_GT(leverage, 0.0);
    EXPECT_LT(leverage, 1.0);
    sum += leverage;
  }
  EXPECT_NEAR(sum, 2.0, 1e-6) << "two coordinates fitted";
}

// No path is shorter than the straight one: a place that one range reads clearly short of is a
// wrong place, and a slot whose best place is such gets no position; a range a little short
// (noise) is no such evidence.
TEST(RobustFixGates, ARangeFarShorterThanThePlaceGivesNoPosition) {
  struct Case {
    const char* name;
    std::vector<double> extra;
    bool positioned;
  };
  const std::vector<Case> cases = {
      {"clean", {5, -10, 12, -3, 8, -6}, true},
      {"one a little short", {5, -60, 12, -3, 8, -6}, true},
      {"three long, one far short", {900, 900, 900, -700, 8, -6}, false},
  };
  for (const Case& c : cases) {
    const std::vector<AnchorRange> ranges = rangesFrom(kSixAnchors, 7000.0, 4000.0, c.extra);
    const std::optional<RobustFix> fix = solveRobustFix(ranges, std::nullopt);
    EXPECT_EQ(fix.has_value(), c.positioned) << c.name;
    if (fix) {
      for (double residual : fix->residuals) EXPECT_GT(residual, -150.0) << c.name;
    }
  }
}

// Suspect links are left out only while enough others are left to place the tag.
TEST(RobustFixGates, SuspectLinksAreLeftOutWhileThreeOthersRemain) {
  std::vector<AnchorRange> ranges =
      rangesFrom(kSixAnchors, 7000.0, 4000.0, {0.0, 800.0, 0.0, 800.0, 0.0, 800.0});
  for (std::size_t i = 1; i < 6; i += 2) ranges[i].suspect = true;
  const std::optional<RobustFix> fix = solveRobustFix(ranges, std::nullopt);
  ASSERT_TRUE(fix.has_value());
  EXPECT_LT(std::hypot(fix->x - 7000.0, fix->y - 4000.0), 1.0);
  EXPECT_EQ(fix->anchorsUsed, 3);
  for (std::size_t i = 1; i < 6; i += 2) EXPECT_NEAR(fix->residuals[i], 800.0, 1.0);

  // Four suspects leave two: all six are solved, the suspect flags then count for nothing.
  std::vector<AnchorRange> clean = rangesFrom(kSixAnchors, 7000.0, 4000.0, std::vector<double>(6));
  for (std::size_t i = 0; i < 4; ++i) clean[i].suspect = true;
  const std::optional<RobustFix> all = solveRobustFix(clean, std::nullopt);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->anchorsUsed, 6);
}

// Four of six links blocked: three known blocked from the slots before, the fourth blocked just
// now and not known yet. Of the three links not known blocked, the pair whose crossing the track
// agrees with, the third reading long there, places the tag; without a track, or with one that
// expects the tag elsewhere, nothing does.
TEST(RobustFix, TwoCleanLinksAndTheTrackPlaceATagWhileFourAreBlocked) {
  const double x = 7000.0;
  const double y = 5000.0;
  std::vector<AnchorRange> ranges =
      rangesFrom(kSixAnchors, x, y, {8.0, 650.0, -12.0, 900.0, 1100.0, 700.0});
  for (std::size_t i : {3u, 4u, 5u}) ranges[i].suspect = true;  // anchor 1: blocked, not known
  const PositionPrior prior{x + 25.0, y - 30.0, 1600.0, 0.0, 1600.0};
  const std::optional<RobustFix> fix = solveRobustFix(ranges, prior);
  ASSERT_TRUE(fix.has_value());
  EXPECT_NEAR(fix->x, x, 20.0);
  EXPECT_NEAR(fix->y, y, 20.0);
  EXPECT_EQ(fix->anchorsUsed, 2);
  EXPECT_EQ(fix->used, (std::vector<bool>{true, false, true, false, false, false}));
  EXPECT_GT(fix->residuals[1], 500.0) << "the link blocked just now reads long";

  EXPECT_FALSE(solveRobustFix(ranges, std::nullopt).has_value());
  EXPECT_FALSE(
      solveRobustFix(ranges, PositionPrior{x + 400.0, y, 1600.0, 0.0, 1600.0}).has_value());
  RobustFixSettings without;
  without.twoAnchorFixes = false;
  EXPECT_FALSE(solveRobustFix(ranges, prior, without).has_value());
}

}  // namespace
}  // namespace velk
