#include "core/smoothing/motion_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

// A tag walking along x at 1 m/s (1 mm per ms), one slot position every 20 ms.
constexpr double kSpeed = 1.0;
constexpr double kStep = 20.0;

TEST(MotionFilter, FollowsAStraightWalk) {
  MotionFilter filter;
  for (int k = 0; k < 100; ++k) {
    const double t = k * kStep;
    const double wobble = (k % 2 == 0 ? 20.0 : -20.0);
    ASSERT_TRUE(filter.update(t, kSpeed * t + wobble, 3000.0 - wobble, 25.0));
  }
  filter.smoothLag();
  const auto now = filter.positionAt(99 * kStep);
  ASSERT_TRUE(now.has_value());
  EXPECT_NEAR((*now)(0), kSpeed * 99 * kStep, 15.0);
  EXPECT_NEAR((*now)(1), 3000.0, 15.0);
  // Between epochs, a point on the way.
  const auto between = filter.positionAt(90 * kStep + 7.0);
  ASSERT_TRUE(between.has_value());
  EXPECT_NEAR((*between)(0), kSpeed * (90 * kStep + 7.0), 15.0);
}

TEST(MotionFilter, GateRefusesAJump) {
  MotionFilter filter;
  for (int k = 0; k < 50; ++k) ASSERT_TRUE(filter.update(k * kStep, kSpeed * k * kStep, 0.0, 25.0));
  // A position 800 mm off the walk (a blocked anchor the slot could not discount).
  EXPECT_FALSE(filter.update(50 * kStep, kSpeed * 50 * kStep + 800.0, 0.0, 25.0));
  EXPECT_GT(filter.lastDistance(), 13.82);
  // The track did not move: the next true position is accepted and the estimate stays on it.
  EXPECT_TRUE(filter.update(51 * kStep, kSpeed * 51 * kStep, 0.0, 25.0));
  filter.smoothLag();
  EXPECT_NEAR((*filter.positionAt(51 * kStep))(0), kSpeed * 51 * kStep, 10.0);
}

TEST(MotionFilter, ARunOfRefusalsStartsAgainFromTheMeasurements) {
  MotionFilter::Settings settings;
  MotionFilter filter(settings);
  for (int k = 0; k < 20; ++k) ASSERT_TRUE(filter.update(k * kStep, 0.0, 0.0, 25.0));
  // The tag really is somewhere else now (the track had lost it): after a few refusals the
  // filter believes the measurements.
  int refused = 0;
  for (int k = 20; k < 20 + settings.refusalsBeforeRestart; ++k)
    if (!filter.update(k * kStep, 5000.0, 0.0, 25.0)) ++refused;
  EXPECT_EQ(refused, settings.refusalsBeforeRestart - 1);
  filter.smoothLag();
  EXPECT_NEAR((*filter.positionAt(filter.lastTimeMs()))(0), 5000.0, 1.0);
}

TEST(MotionFilter, RevisesWithinTheLagOnly) {
  MotionFilter::Settings settings;
  settings.lagMs = 110.0;
  MotionFilter filter(settings);
  for (int k = 0; k < 30; ++k) {
    filter.update(k * kStep, kSpeed * k * kStep + (k % 3 == 0 ? 30.0 : -15.0), 0.0, 25.0);
    filter.smoothLag();
  }
  // Every epoch kept is within the lag but one, the final start of the interpolation.
  ASSERT_GE(filter.epochs().size(), 2u);
  EXPECT_LT(filter.epochs()[0].timeMs, filter.lastTimeMs() - settings.lagMs);
  EXPECT_GE(filter.epochs()[1].timeMs, filter.lastTimeMs() - settings.lagMs);
  const double finalTime = filter.epochs()[0].timeMs;
  const Eigen::Vector4d finalState = filter.epochs()[0].smoothed;
  const double revisedTime = filter.epochs().back().timeMs;
  const Eigen::Vector4d revisedBefore = filter.epochs().back().smoothed;
  // A measurement far off the walk, but inside the gate after a wide one, 1 ms later.
  ASSERT_TRUE(filter.update(filter.lastTimeMs() + 1.0, kSpeed * 29 * kStep + 40.0, 0.0, 25.0));
  filter.smoothLag();
  ASSERT_EQ(filter.epochs()[0].timeMs, finalTime);
  EXPECT_EQ(filter.epochs()[0].smoothed, finalState);  // beyond the lag: final
  const auto revised = std::find_if(filter.epochs().begin(), filter.epochs().end(),
                                    [&](const auto& e) { return e.timeMs == revisedTime; });
  ASSERT_NE(revised, filter.epochs().end());
  EXPECT_NE(revised->smoothed, revisedBefore);  // within the lag: revised
}

TEST(MotionFilter, ExpectsTheNextMeasurementWhereTheGateLooks) {
  MotionFilter filter;
  EXPECT_FALSE(filter.expectedAt(0.0, 25.0).has_value());  // nothing measured yet
  for (int k = 0; k < 50; ++k) ASSERT_TRUE(filter.update(k * kStep, kSpeed * k * kStep, 0.0, 25.0));
  const double t = 50 * kStep;
  const auto expected = filter.expectedAt(t, 25.0);
  ASSERT_TRUE(expected.has_value());
  EXPECT_NEAR(expected->position(0), kSpeed * t, 5.0);
  EXPECT_NEAR(expected->position(1), 0.0, 5.0);
  // The covariance is the gate's: a measurement's distance from the expected position through it
  // is the one the update then reports, and it holds at least the measurement's own spread.
  EXPECT_GT(expected->covariance(0, 0), 25.0 * 25.0);
  EXPECT_GT(expected->covariance(1, 1), 25.0 * 25.0);
  const Eigen::Vector2d measured(kSpeed * t + 60.0, -40.0);
  const Eigen::Vector2d off = measured - expected->position;
  const double distance = off.dot(expected->covariance.inverse() * off);
  ASSERT_TRUE(filter.update(t, measured(0), measured(1), 25.0));
  EXPECT_NEAR(filter.lastDistance(), distance, 1e-9 * distance);
  // A wider spread widens the expectation; the further ahead, the wider too.
  const auto wide = filter.expectedAt(t + kStep, 80.0);
  const auto later = filter.expectedAt(t + 10 * kStep, 25.0);
  const auto next = filter.expectedAt(t + kStep, 25.0);
  ASSERT_TRUE(wide && later && next);
  EXPECT_GT(wide->covariance(0, 0), next->covariance(0, 0));
  EXPECT_GT(later->covariance(0, 0), next->covariance(0, 0));
  // Times the next update would start again from: nothing to expect.
  EXPECT_FALSE(filter.expectedAt(t, 25.0).has_value());
  EXPECT_FALSE(filter.expectedAt(t - kStep, 25.0).has_value());
  EXPECT_FALSE(filter.expectedAt(t + MotionFilter::Settings{}.maxGapMs + 1.0, 25.0).has_value());
}

TEST(MotionFilter, TimeGoingBackStartsAgain) {
  MotionFilter filter;
  for (int k = 0; k < 10; ++k) filter.update(1000.0 + k * kStep, 100.0, 100.0, 25.0);
  EXPECT_TRUE(filter.update(500.0, 9000.0, 9000.0, 25.0));
  EXPECT_EQ(filter.epochs().size(), 1u);
  EXPECT_NEAR((*filter.positionAt(500.0))(0), 9000.0, 1e-9);
  EXPECT_FALSE(MotionFilter().positionAt(0.0).has_value());
}

}  // namespace
}  // namespace velk
