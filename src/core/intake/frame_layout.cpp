#include "core/intake/frame_layout.h"

#include <algorithm>

#include "core/protocol/decoders.h"
#include "core/protocol/encoders.h"
#include "core/protocol/frame_type.h"

namespace velk {

namespace {

// Ranging layout: byte 23 counts the groups, which start at 24; each group is a values-per-tag
// byte (low 6 bits), an entry count and the entries.
constexpr std::size_t kGroupCountOffset = 23;
constexpr std::size_t kGroupHeaderLength = 2;
constexpr std::size_t kTagEntryFixedLength = 4;
constexpr std::size_t kImpactLength = 5;
// Sixteen periods of three axes: no device sends more samples in one frame.
constexpr std::size_t kMostInertialSamples = 48;

bool isFrameType(int type) {
  return type >= 1 && type <= 7;
}

bool lengthFitsType(int type, std::size_t frameLength, FrameShape shape) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::Ranging:
      return frameLength >= tof_decoder::kMinFrameLength;
    case FrameType::Admin:
      return frameLength >= admin_info_decoder::kMinFrameLength;
    case FrameType::Accelerometer:
    case FrameType::Gyroscope:
    case FrameType::Magnetometer: {
      // Any number of samples decodes: cycle assembly uses the first 48 and passes over the rest.
      if (frameLength < accelerometer_decoder::kMinFrameLength) return false;
      if (shape == FrameShape::Decodable) return true;
      const std::size_t streamBits = 8 * (frameLength - accelerometer_decoder::kMinFrameLength);
      return streamBits / static_cast<std::size_t>(imuWidthForType(type)) <= kMostInertialSamples;
    }
    default:  // 2 and 4 carry nothing the system reads: any length
      return true;
  }
}

// A ranging frame of `frameLength` bytes at `at`: do its announced groups end inside it? What
// follows the groups is whole 5-byte impact entries and up to 4 bytes the decoder passes over,
// so any tail fits; a frame without groups reads nothing after byte 23. As devices send them, the
// tail is whole impact entries.
FrameFit rangingGroupsFit(ByteView bytes, std::size_t at, std::size_t frameLength,
                          FrameShape shape) {
  const std::size_t available = std::min(bytes.size() - at, frameLength);
  if (available <= kGroupCountOffset) return FrameFit::NeedMore;
  const std::size_t groups = bytes[at + kGroupCountOffset];
  std::size_t p = kGroupCountOffset + 1;
  for (std::size_t group = 0; group < groups; ++group) {
    if (frameLength < p + kGroupHeaderLength) return FrameFit::No;
    if (available < p + kGroupHeaderLength) return FrameFit::NeedMore;
    const std::size_t valuesPerTag = bytes[at + p] & 0x3F;
    const std::size_t entries = bytes[at + p + 1];
    p += kGroupHeaderLength;
    const std::size_t entriesLength = entries * (kTagEntryFixedLength + 2 * valuesPerTag);
    if (frameLength - p < entriesLength) return FrameFit::No;
    p += entriesLength;
  }
  if (shape == FrameShape::AsDevicesSend && (frameLength - p) % kImpactLength != 0) {
    return FrameFit::No;
  }
  return FrameFit::Yes;
}

}  // namespace

std::size_t declaredFrameLength(ByteView bytes, std::size_t at) {
  return kFrameHeaderLength + bytes[at + 1] + bytes[at + 2];
}

FrameFit headerFitsAt(ByteView bytes, std::size_t at, FrameShape shape) {
  if (at >= bytes.size()) return FrameFit::NeedMore;
  if (!isFrameType(bytes[at])) return FrameFit::No;
  if (bytes.size() - at < kFrameHeaderLength) return FrameFit::NeedMore;
  return lengthFitsType(bytes[at], declaredFrameLength(bytes, at), shape) ? FrameFit::Yes
                                                                          : FrameFit::No;
}

FrameFit frameFitsAt(ByteView bytes, std::size_t at, FrameShape shape) {
  const FrameFit header = headerFitsAt(bytes, at, shape);
  if (header != FrameFit::Yes) return header;
  const std::size_t length = declaredFrameLength(bytes, at);
  if (bytes[at] == static_cast<int>(FrameType::Ranging)) {
    const FrameFit counts = rangingGroupsFit(bytes, at, length, shape);
    if (counts != FrameFit::Yes) return counts;
  }
  return bytes.size() - at >= length ? FrameFit::Yes : FrameFit::NeedMore;
}

}  // namespace velk
