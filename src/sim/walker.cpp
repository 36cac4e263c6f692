#include "sim/walker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velk::sim {
namespace {

constexpr double kArrivalMm = 400.0;
constexpr double kMinLegMm = 2000.0;
constexpr double kPauseChance = 0.35;
constexpr double kMinPauseS = 1.0;
constexpr double kMaxPauseS = 4.0;
// Within this distance of its target a walker eases off, so it does not overshoot and circle.
constexpr double kEaseMm = 1500.0;

double wrapAngle(double a) {
  while (a > std::numbers::pi) a -= 2.0 * std::numbers::pi;
  while (a <= -std::numbers::pi) a += 2.0 * std::numbers::pi;
  return a;
}

}  // namespace

Walker::Walker(double roomWidthMm, double roomDepthMm, double cruiseSpeedMmPerS, Random random)
    : width_(roomWidthMm), depth_(roomDepthMm), cruise_(cruiseSpeedMmPerS), random_(random) {
  state_.position = randomSpot();
  state_.heading = random_.uniform(-std::numbers::pi, std::numbers::pi);
  pickTarget();
}

Vec2 Walker::randomSpot() {
  return {random_.uniform(kWallMarginMm, width_ - kWallMarginMm),
          random_.uniform(kWallMarginMm, depth_ - kWallMarginMm)};
}

void Walker::pickTarget() {
  // A few tries for a spot worth walking to; in a small room the last try is taken as it is.
  for (int attempt = 0; attempt < 8; ++attempt) {
    target_ = randomSpot();
    if (std::hypot(target_.x - state_.position.x, target_.y - state_.position.y) >= kMinLegMm) {
      return;
    }
  }
}

void Walker::advance(double dt) {
  double desiredSpeed = 0.0;
  double turn = 0.0;
  if (pauseLeft_ > 0.0) {
    pauseLeft_ -= dt;
  } else {
    double dx = target_.x - state_.position.x;
    double dy = target_.y - state_.position.y;
    if (std::hypot(dx, dy) < kArrivalMm) {
      if (random_.chance(kPauseChance)) pauseLeft_ = random_.uniform(kMinPauseS, kMaxPauseS);
      pickTarget();
      dx = target_.x - state_.position.x;
      dy = target_.y - state_.position.y;
    }
    const double remaining = std::hypot(dx, dy);
    const double error = wrapAngle(std::atan2(dy, dx) - state_.heading);
    const double maxTurn = kMaxTurnRadPerS * dt;
    turn = std::clamp(error, -maxTurn, maxTurn);
    if (pauseLeft_ <= 0.0) {
      // Facing away from the target the walker all but stops and turns on the spot.
      desiredSpeed = cruise_ * std::max(0.0, std::cos(error)) *
                     std::clamp(remaining / kEaseMm + 0.3, 0.0, 1.0);
    }
  }
  state_.heading = wrapAngle(state_.heading + turn);
  state_.yawRate = dt > 0.0 ? turn / dt : 0.0;

  const double maxDelta = kMaxAccelMmPerS2 * dt;
  const double delta = std::clamp(desiredSpeed - state_.speed, -maxDelta, maxDelta);
  state_.speed += delta;
  state_.forwardAccel = dt > 0.0 ? delta / dt : 0.0;

  // The clamp only matters if a turn near a wall runs wide; it keeps every position in the room.
  const double half = kWallMarginMm / 2.0;
  state_.position.x = std::clamp(state_.position.x + state_.speed * dt * std::cos(state_.heading),
                                 half, width_ - half);
  state_.position.y = std::clamp(state_.position.y + state_.speed * dt * std::sin(state_.heading),
                                 half, depth_ - half);
}

}  // namespace velk::sim
