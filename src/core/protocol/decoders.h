#pragma once

#include <optional>
#include <vector>

#include "core/protocol/bytes.h"
#include "core/protocol/packets.h"

namespace velk {

// Each decoder takes the whole frame, header included, and never reads outside it.
// A frame too short for its fixed part, or whose counts run past its end, cannot be decoded.

namespace tof_decoder {
// The first element is the frame's packet; empty when the frame cannot be decoded.
std::vector<RangingPacket> decodeData(ByteView frame);
inline constexpr std::size_t kMinFrameLength = 24;
}  // namespace tof_decoder

namespace admin_info_decoder {
std::optional<AdminRecord> decodeData(ByteView frame);
inline constexpr std::size_t kMinFrameLength = 62;
}  // namespace admin_info_decoder

namespace accelerometer_decoder {
// `width` is the sample bit width: 18, 19 or 11.
std::optional<InertialPacket> decodeData(ByteView frame, int width);
inline constexpr std::size_t kMinFrameLength = 9;
}  // namespace accelerometer_decoder

}  // namespace velk
