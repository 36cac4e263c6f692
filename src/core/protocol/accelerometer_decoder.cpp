#include <cstdint>

#include "core/protocol/decoders.h"
#include "core/protocol/wire_reader.h"

namespace velk::accelerometer_decoder {

namespace {

constexpr std::size_t kStreamOffset = 9;
constexpr int kMaxWidth = 32;

}  // namespace

std::optional<InertialPacket> decodeData(ByteView frame, int width) {
  if (frame.size() < kMinFrameLength || width < 1 || width > kMaxWidth) return std::nullopt;

  InertialPacket data;
  data.deviceId = deviceIdText(wire::idAt(frame, 3));
  data.cycleId = wire::u16At(frame, 6);

  // Samples are packed least significant bit first with no gaps: feed bytes into an
  // accumulator and take a sample whenever it holds `width` bits. Bits left over at the end
  // are less than a sample and are dropped.
  const std::size_t sampleCount = 8 * (frame.size() - kStreamOffset) / std::size_t(width);
  data.values.reserve(sampleCount);
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  const std::int64_t signBit = std::int64_t{1} << (width - 1);
  std::uint64_t pending = 0;
  int pendingBits = 0;
  std::size_t next = kStreamOffset;
  while (data.values.size() < sampleCount) {
    while (pendingBits < width) {
      pending |= std::uint64_t{frame[next++]} << pendingBits;
      pendingBits += 8;
    }
    const auto raw = static_cast<std::int64_t>(pending & mask);
    data.values.push_back(static_cast<int>(raw >= signBit ? raw - 2 * signBit : raw));
    pending >>= width;
    pendingBits -= width;
  }
  return data;
}

}  // namespace velk::accelerometer_decoder
