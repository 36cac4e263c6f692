#include "core/site/two_anchor_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velk {
namespace {

constexpr double kTolerance = 1e-6;

void expectNear(Point2 actual, Point2 expected) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance);
  EXPECT_NEAR(actual.y, expected.y, kTolerance);
}

// A room and a survey that differ by a known frame: the alignment must find that frame back, and
// with it every other anchor's place, from two anchors alone.
TEST(TwoAnchorAlignment, RecoversTheFrameThatMadeTheSurvey) {
  const Point2 room[] = {{1000, 500}, {6000, 500}, {6000, 4500}, {1000, 4500}};
  struct Case {
    const char* name;
    SiteFrame truth;
  };
  const Case cases[] = {
      {"moved only", {false, 0.0, -1000, -500}},
      {"turned a quarter", {false, std::numbers::pi / 2, 0, 0}},
      {"turned and moved", {false, -2.5, 3210, -870}},
      {"mirrored, turned and moved", {true, 0.7, 120, 4000}},
      {"half turn", {false, std::numbers::pi, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What the survey would have reported for these anchors.
    Point2 survey[4];
    for (int i = 0; i < 4; ++i) survey[i] = c.truth.toSurvey(room[i].x, room[i].y);

    const auto aligned =
        alignByTwoAnchors(survey[0], survey[2], room[0], room[2], c.truth.mirrored);
    ASSERT_TRUE(aligned.has_value());
    EXPECT_EQ(aligned->frame.mirrored, c.truth.mirrored);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      expectNear(aligned->frame.toSite(survey[i].x, survey[i].y), room[i]);
    }
    EXPECT_GT(aligned->frame.rotationRadians, -std::numbers::pi - kTolerance);
    EXPECT_LE(aligned->frame.rotationRadians, std::numbers::pi + kTolerance);
    EXPECT_NEAR(aligned->surveyDistance, aligned->siteDistance, kTolerance);
  }
}

TEST(TwoAnchorAlignment, KeepsTheMirrorAsChosenEvenWhenTheOtherChoiceFitsBetter) {
  // A survey that is the room's mirror image, aligned without a mirror: the two named anchors
  // still land where entered, the others land mirrored about their line.
  const SiteFrame truth{true, 0.0, 0, 0};
  const Point2 a{0, 0}, b{4000, 0}, c{0, 3000};
  const auto sa = truth.toSurvey(a.x, a.y);
  const auto sb = truth.toSurvey(b.x, b.y);
  const auto sc = truth.toSurvey(c.x, c.y);
  const auto aligned = alignByTwoAnchors(sa, sb, a, b, false);
  ASSERT_TRUE(aligned.has_value());
  EXPECT_FALSE(aligned->frame.mirrored);
  expectNear(aligned->frame.toSite(sa.x, sa.y), a);
  expectNear(aligned->frame.toSite(sb.x, sb.y), b);
  expectNear(aligned->frame.toSite(sc.x, sc.y), {0, -3000});
}

TEST(TwoAnchorAlignment, ALengthMismatchIsSharedByBothEndsAndReported) {
  // The operator measured 4.1 m where the survey found 4.0 m: each anchor is 50 mm off.
  const auto aligned = alignByTwoAnchors({0, 0}, {4000, 0}, {1000, 1000}, {1000, 5100}, false);
  ASSERT_TRUE(aligned.has_value());
  EXPECT_NEAR(aligned->surveyDistance, 4000, kTolerance);
  EXPECT_NEAR(aligned->siteDistance, 4100, kTolerance);
  expectNear(aligned->frame.toSite(0, 0), {1000, 1050});
  expectNear(aligned->frame.toSite(4000, 0), {1000, 5050});
  EXPECT_NEAR(aligned->frame.rotationRadians, std::numbers::pi / 2, kTolerance);
}

TEST(TwoAnchorAlignment, RefusesPointsThatGiveNoDirection) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Point2 s1, s2, t1, t2;
  };
  const Case cases[] = {
      {"same survey point", {10, 10}, {10.5, 10}, {0, 0}, {1000, 0}},
      {"same site point", {0, 0}, {1000, 0}, {5, 5}, {5, 5}},
      {"not a number", {0, 0}, {1000, nan}, {0, 0}, {1000, 0}},
      {"infinite", {0, 0}, {1000, 0}, {0, 0}, {INFINITY, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(alignByTwoAnchors(c.s1, c.s2, c.t1, c.t2, false).has_value());
  }
}

}  // namespace
}  // namespace velk
