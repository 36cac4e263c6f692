#pragma once

#include "sim/geometry.h"
#include "sim/random.h"

namespace velk::sim {

// Where a walker is and how it moves at one instant.
struct MotionState {
  Vec2 position;
  double heading = 0.0;       // radians, counter-clockwise from the room's x axis
  double speed = 0.0;         // mm/s, along the heading
  double yawRate = 0.0;       // rad/s over the last step
  double forwardAccel = 0.0;  // mm/s^2 over the last step
};

// A person walking about a room: heads for a random spot, turning at a bounded rate and slowing
// down for sharp turns, so the path is smooth; sometimes stops there for a while, then picks the
// next spot. Speed, acceleration and turn rate are all bounded, and the walker keeps away from
// the walls.
class Walker {
 public:
  Walker(double roomWidthMm, double roomDepthMm, double cruiseSpeedMmPerS, Random random);

  const MotionState& state() const { return state_; }
  void advance(double seconds);

  static constexpr double kWallMarginMm = 600.0;
  static constexpr double kMaxTurnRadPerS = 2.0;
  static constexpr double kMaxAccelMmPerS2 = 1200.0;

 private:
  void pickTarget();
  Vec2 randomSpot();

  double width_;
  double depth_;
  double cruise_;
  Random random_;
  MotionState state_;
  Vec2 target_;
  double pauseLeft_ = 0.0;  // seconds
};

}  // namespace velk::sim
