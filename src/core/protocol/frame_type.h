#pragma once

#include <optional>

namespace velk {

// The frame types of the receiver's stream, as the frame's first byte gives them. Types 2 and 4
// occur but carry nothing the system reads.
enum class FrameType : int {
  Ranging = 1,
  Admin = 3,
  Accelerometer = 5,
  Gyroscope = 6,
  Magnetometer = 7,
};

// The sensor whose samples an inertial frame carries.
enum class InertialSensor {
  Accelerometer,  // type 5: opens a cycle of the device's own
  Gyroscope,      // type 6
  Magnetometer,   // type 7
};

constexpr int frameTypeOf(InertialSensor sensor) {
  switch (sensor) {
    case InertialSensor::Accelerometer:
      return static_cast<int>(FrameType::Accelerometer);
    case InertialSensor::Gyroscope:
      return static_cast<int>(FrameType::Gyroscope);
    case InertialSensor::Magnetometer:
      return static_cast<int>(FrameType::Magnetometer);
  }
  return 0;
}

// The sensor of an inertial frame type; nothing for the other types.
constexpr std::optional<InertialSensor> inertialSensorOf(int frameType) {
  switch (static_cast<FrameType>(frameType)) {
    case FrameType::Accelerometer:
      return InertialSensor::Accelerometer;
    case FrameType::Gyroscope:
      return InertialSensor::Gyroscope;
    case FrameType::Magnetometer:
      return InertialSensor::Magnetometer;
    default:
      return std::nullopt;
  }
}

}  // namespace velk
