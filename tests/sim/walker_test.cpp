/*
 * Drives a Walker for 40 simulated seconds with three seeds, in steps of 5 ms. Each step is held
 * against hard limits on distance, acceleration, turn rate and room bounds, while running totals
 * show afterwards that the walk was lively enough.
 */
#include "sim/walker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velk::sim {
namespace {

TEST(Walker, WalksSmoothlyAtBoundedSpeedInsideTheRoomAndSometimesStops) {
  constexpr double kWidth = 8000.0;
  constexpr double kDepth = 5000.0;
  constexpr double kCruise = 1100.0;
  constexpr double kStep = 0.005;
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    Walker walker(kWidth, kDepth, kCruise, Random(seed));
    int stoppedSteps = 0;
    int stops = 0;
    double travelled = 0.0;
    double turned = 0.0;
    bool wasStopped = false;
    for (int i = 0; i < 40 * 200; ++i) {  // 40 seconds
      const MotionState before = walker.state();
      walker.advance(kStep);
      const MotionState& after = walker.state();
      const double moved =
          std::hypot(after.position.x - before.position.x, after.position.y - before.position.y);
      // At most 1100 * 0.005 = 5.5 mm a step; the small margin absorbs floating-point error.
      ASSERT_LE(moved, kCruise * kStep + 1e-9);
      ASSERT_LE(std::abs(after.speed - before.speed), Walker::kMaxAccelMmPerS2 * kStep + 1e-9);
      ASSERT_LE(std::abs(after.yawRate), Walker::kMaxTurnRadPerS + 1e-9);
      ASSERT_GE(after.position.x, 0.0);
      ASSERT_LE(after.position.x, kWidth);
      ASSERT_GE(after.position.y, 0.0);
      ASSERT_LE(after.position.y, kDepth);
      travelled += moved;
      turned += std::abs(after.yawRate) * kStep;
      const bool stopped = after.speed < 1.0;
      if (stopped) ++stoppedSteps;
      // Counts entries into standstill rather than steps spent there, so one long pause is one
      // stop.
      if (stopped && !wasStopped) ++stops;
      wasStopped = stopped;
    }
    // Walks most of the time at about its cruising speed, turns, and pauses now and then.
    EXPECT_GT(travelled, 0.4 * kCruise * 40) << seed;
    EXPECT_GT(turned, std::numbers::pi) << seed;
    EXPECT_GE(stops, 1) << seed;
    // More than half a second at rest in total.
    EXPECT_GT(stoppedSteps, 100) << seed;
  }
}

}  // namespace
}  // namespace velk::sim
