/*
 * Builds encoded frames from packets that have a few fields set and the rest left at their
 * defaults, and joins byte strings into one stream in the order given.
 */
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/protocol/encoders.h"

namespace velk::testing_support {

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A ranging frame without groups: 24 bytes.
inline Bytes rangingFrame(const char* device) {
  RangingPacket packet;
  packet.deviceId = device;
  packet.peerRanging.tofs = {1, 2, 3, 4};
  return encodeTofFrame(packet);
}

inline Bytes adminFrame(IdBytes id) {
  AdminRecord info;
  info.idBytes = id;
  return encodeAdminFrame(info);
}

// The type goes to the encoder beside the packet. Without values the frame is encoded from an
// empty list.
inline Bytes inertialFrame(int type, const char* device, std::vector<int> values = {}) {
  InertialPacket data;
  data.deviceId = device;
  data.values = std::move(values);
  return encodeImuFrame(type, data);
}

}  // namespace velk::testing_support
