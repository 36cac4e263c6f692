#pragma once

#include <array>
#include <vector>

#include "core/protocol/protocol_constants.h"
#include "sim/random.h"
#include "sim/walker.h"

namespace velk::sim {

// The walker's state at each period of one cycle.
using CycleMotion = std::array<MotionState, kPeriodsPerCycle>;

// Inertial samples a tag worn by a walker would report for one cycle: 16 periods of x, y, z
// (48 values), within each sensor's bit width. Forward and sideways acceleration plus gravity,
// the turn rate, and the earth's field turning with the heading, each with a little noise.
class ImuModel {
 public:
  explicit ImuModel(Random random) : random_(random) {}

  std::vector<int> accelerometer(const CycleMotion& motion);  // 18-bit
  std::vector<int> gyroscope(const CycleMotion& motion);      // 19-bit
  std::vector<int> magnetometer(const CycleMotion& motion);   // 11-bit

 private:
  int sample(double value, double noise, int width);

  Random random_;
};

}  // namespace velk::sim
