#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/protocol/bytes.h"
#include "core/protocol/packets.h"

namespace velk {

// Frame encoders: the inverse of the decoders, used by the simulator and by tests.
// Every encoder writes the frame header (type, two length bytes that add up to the payload
// length) and throws std::invalid_argument when the payload cannot fit (more than 510 bytes) or a
// value is out of its wire range.

struct TofEntryLayout {
  IdBytes tagId{};
  std::uint8_t signal = 0;  // low 4 bits trssi, high 4 bits arrsi
  std::vector<std::uint16_t> tofs;
};

struct TofGroupLayout {
  std::uint8_t valuesPerTag = 0;  // every entry carries exactly this many values
  std::vector<TofEntryLayout> entries;
  // Bits 6 and 7 of the group's first byte, beside the values per tag: sent, never read.
  std::uint8_t headerHighBits = 0;
};

struct ImpactLayout {
  IdBytes tagId{};
  std::uint8_t hco = 0;
  std::uint8_t mby = 0;
};

// A ranging frame exactly as it goes on the wire, group borders included.
struct TofFrameLayout {
  IdBytes deviceId{};
  std::uint16_t cycleId = 0;
  IdBytes peerId{};
  std::uint8_t a2aSignal = 0;
  std::array<std::uint16_t, 4> a2aTofs{};
  std::vector<TofGroupLayout> groups;
  std::vector<ImpactLayout> impacts;
  // Bytes after the impact entries, which a reader passes over: fewer than an impact entry's
  // five, or any number in a frame without groups (nothing after its group count is read).
  Bytes trailing;
};

Bytes encodeTofFrame(const TofFrameLayout& layout);
// Record form: one group holding every tag entry of tagLists.front() (all with the same number of
// values). Round trip: decode(encode(p)) == p for any packet with at most one group.
Bytes encodeTofFrame(const RangingPacket& packet);
// 62-byte administration frame; unused bytes are zero.
Bytes encodeAdminFrame(const AdminRecord& info);
// Inertial frame of type 5, 6 or 7, samples packed at the type's width.
Bytes encodeImuFrame(int type, const InertialPacket& data);
// Any frame of the given type around a ready payload.
Bytes encodeFrame(std::uint8_t type, const Bytes& payload);

int imuWidthForType(int type);  // 5 -> 18, 6 -> 19, 7 -> 11; 0 for other types

}  // namespace velk
