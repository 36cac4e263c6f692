/*
 * Turns a walker's motion into raw counts for three inertial sensors. Each sensor method works out
 * ideal x, y and z counts per period and passes them through sample, which adds noise, rounds and
 * limits them. They draw from one shared generator, so the order of calls decides the noise each
 * gets.
 */
#include "sim/imu_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velk::sim {
namespace {

constexpr double kCountsPerMmPerS2 = 16384.0 / 9806.65;  // 1 g = 16384 counts
constexpr double kGravityCounts = 16384.0;
constexpr double kCountsPerDegPerS = 16.4;
constexpr double kFieldCounts = 450.0;
constexpr double kFieldDownCounts = -350.0;

}  // namespace

int ImuModel::sample(double value, double noise, int width) {
  // For 18 bits the range is -131072 to 131071. Clamping before the cast makes an outlier saturate
  // instead of wrapping.
  const double highest = std::ldexp(1.0, width - 1) - 1.0;
  const double noisy = std::round(value + noise * random_.normal());
  return static_cast<int>(std::clamp(noisy, -highest - 1.0, highest));
}

std::vector<int> ImuModel::accelerometer(const CycleMotion& motion) {
  std::vector<int> values;
  for (const MotionState& m : motion) {
    values.push_back(sample(m.forwardAccel * kCountsPerMmPerS2, 40.0, 18));
    // Acceleration towards the inside of the turn: 1000 mm/s at 1 rad/s gives 1000 mm/s², about
    // 1671 counts.
    values.push_back(sample(m.speed * m.yawRate * kCountsPerMmPerS2, 40.0, 18));
    values.push_back(sample(kGravityCounts, 40.0, 18));
  }
  return values;
}

std::vector<int> ImuModel::gyroscope(const CycleMotion& motion) {
  std::vector<int> values;
  for (const MotionState& m : motion) {
    values.push_back(sample(0.0, 8.0, 19));
    values.push_back(sample(0.0, 8.0, 19));
    // 1 rad/s is 57.3 degrees per second, about 940 counts.
    values.push_back(sample(m.yawRate * 180.0 / std::numbers::pi * kCountsPerDegPerS, 8.0, 19));
  }
  return values;
}

std::vector<int> ImuModel::magnetometer(const CycleMotion& motion) {
  std::vector<int> values;
  for (const MotionState& m : motion) {
    values.push_back(sample(kFieldCounts * std::cos(m.heading), 5.0, 11));
    values.push_back(sample(-kFieldCounts * std::sin(m.heading), 5.0, 11));
    values.push_back(sample(kFieldDownCounts, 5.0, 11));
  }
  return values;
}

}  // namespace velk::sim
