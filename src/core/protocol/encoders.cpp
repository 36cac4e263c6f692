/*
 * Turns packet records and wire layouts into frame bytes. Payloads are built back to front of the
 * call chain: the put helpers append checked fields, the encoders set their order, and encodeFrame
 * adds the three-byte header last, once the length is known. A ranging record is first converted
 * to a layout, so its wire order is written in one function alone. No state is kept between calls,
 * and a value that fails a check throws before any frame is returned.
 */
#include "core/protocol/encoders.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace velk {

namespace {

// Two length bytes that are added, not combined: the largest payload is 255 + 255.
constexpr std::size_t kMaxPayload = 510;

// Checks run on the wide value before it is narrowed; a cast first would let 65536 pass as cycle
// id 0.
void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

void putByte(Bytes& out, int value, const char* what) {
  require(value >= 0 && value <= 0xFF, what);
  out.push_back(static_cast<std::uint8_t>(value));
}

// Low byte first, as the decoders read it: 0x1234 goes out as 34 12.
void putU16(Bytes& out, int value, const char* what) {
  require(value >= 0 && value <= 0xFFFF, what);
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putId(Bytes& out, IdBytes id) {
  out.insert(out.end(), id.begin(), id.end());
}

IdBytes idFromText(const std::string& text, const char* what) {
  auto id = deviceIdBytes(text);
  require(id.has_value(), what);
  return *id;
}

// An absent id becomes three zero bytes, which the ranging decoder reads back as absent. Text that
// is present must still be six hex digits, so an empty string throws.
IdBytes idFromOptional(const std::optional<std::string>& text, const char* what) {
  return text ? idFromText(*text, what) : IdBytes{};
}

// The first byte shares its bits: the value count in the low six, headerHighBits in the top two.
// With 3 values and 0x40 it is 0x43. The two checks keep the parts from overlapping.
void putGroup(Bytes& out, const TofGroupLayout& group) {
  require(group.valuesPerTag <= 0x3F, "values per tag above 63");
  require((group.headerHighBits & 0x3F) == 0, "group header bits other than 6 and 7");
  putByte(out, group.valuesPerTag | group.headerHighBits, "values per tag above 63");
  putByte(out, static_cast<int>(group.entries.size()), "more than 255 tag entries in a group");
  for (const auto& entry : group.entries) {
    // Entries carry no count of their own. The decoder steps 4 + 2 * valuesPerTag bytes per entry,
    // so one odd entry would shift everything after it.
    require(entry.tofs.size() == group.valuesPerTag, "tag entry with a different value count");
    putId(out, entry.tagId);
    out.push_back(entry.signal);
    for (std::uint16_t tof : entry.tofs) putU16(out, tof, "time-of-flight value");
  }
}

}  // namespace

int imuWidthForType(int type) {
  switch (type) {
    case 5:
      return kAccelerometerWidth;
    case 6:
      return kGyroscopeWidth;
    case 7:
      return kMagnetometerWidth;
    default:
      return 0;
  }
}

// The first length byte fills up before the second is used: 300 bytes give 255 and 45, and 510
// give 255 and 255.
Bytes encodeFrame(std::uint8_t type, const Bytes& payload) {
  require(payload.size() <= kMaxPayload, "payload longer than 510 bytes");
  const std::size_t lengthA = std::min<std::size_t>(payload.size(), 0xFF);
  const std::size_t lengthB = payload.size() - lengthA;
  Bytes frame;
  frame.reserve(3 + payload.size());
  frame.push_back(type);
  frame.push_back(static_cast<std::uint8_t>(lengthA));
  frame.push_back(static_cast<std::uint8_t>(lengthB));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// The fixed part takes 21 payload bytes, which with the header makes the decoder's 24-byte minimum
// and puts the group count at frame offset 23.
Bytes encodeTofFrame(const TofFrameLayout& layout) {
  Bytes payload;
  putId(payload, layout.deviceId);
  putU16(payload, layout.cycleId, "cycle id");
  putId(payload, layout.peerId);
  payload.push_back(layout.a2aSignal);
  for (std::uint16_t tof : layout.a2aTofs) putU16(payload, tof, "anchor-to-anchor value");
  payload.insert(payload.end(), 3, 0);  // inertial block, carries nothing here
  putByte(payload, static_cast<int>(layout.groups.size()), "more than 255 groups");
  for (const auto& group : layout.groups) putGroup(payload, group);
  for (const auto& impact : layout.impacts) {
    putId(payload, impact.tagId);
    payload.push_back(impact.hco);
    payload.push_back(impact.mby);
  }
  payload.insert(payload.end(), layout.trailing.begin(), layout.trailing.end());
  return encodeFrame(1, payload);
}

Bytes encodeTofFrame(const RangingPacket& packet) {
  TofFrameLayout layout;
  layout.deviceId = idFromText(packet.deviceId, "device id");
  require(packet.cycleId >= 0 && packet.cycleId <= 0xFFFF, "cycle id");
  layout.cycleId = static_cast<std::uint16_t>(packet.cycleId);
  layout.peerId = idFromOptional(packet.peerRanging.peerId, "anchor-to-anchor peer id");
  require(packet.peerRanging.signal >= 0 && packet.peerRanging.signal <= 0xFF,
          "anchor-to-anchor signal");
  layout.a2aSignal = static_cast<std::uint8_t>(packet.peerRanging.signal);
  // This bound also keeps the index inside the four-element array; values not given stay zero.
  require(packet.peerRanging.tofs.size() <= 4, "more than four anchor-to-anchor values");
  for (std::size_t i = 0; i < packet.peerRanging.tofs.size(); ++i) {
    const int tof = packet.peerRanging.tofs[i];
    require(tof >= 0 && tof <= 0xFFFF, "anchor-to-anchor value");
    layout.a2aTofs[i] = static_cast<std::uint16_t>(tof);
  }

  if (!packet.tagLists.empty()) {
    const TagList& list = packet.tagLists.front();
    TofGroupLayout group;
    // The first entry sets the count for the group, and putGroup rejects entries that differ. The
    // list's own valuesPerTag matters only without entries, where a negative one counts as 0.
    const std::size_t values = list.tofTags.empty()
                                   ? static_cast<std::size_t>(std::max(list.valuesPerTag, 0))
                                   : list.tofTags.front().tofs.size();
    require(values <= 0x3F, "values per tag above 63");
    group.valuesPerTag = static_cast<std::uint8_t>(values);
    for (const auto& tag : list.tofTags) {
      require(tag.trssi >= 0 && tag.trssi <= 0x0F, "trssi above 15");
      require(tag.arrsi >= 0 && tag.arrsi <= 0x0F, "arrsi above 15");
      TofEntryLayout entry;
      entry.tagId = idFromOptional(tag.tagId, "tag id");
      // The limits of 15 keep each value in its half of the byte: trssi 5 and arrsi 10 give 0xA5.
      entry.signal = static_cast<std::uint8_t>(tag.trssi | (tag.arrsi << 4));
      for (int tof : tag.tofs) {
        require(tof >= 0 && tof <= 0xFFFF, "time-of-flight value");
        entry.tofs.push_back(static_cast<std::uint16_t>(tof));
      }
      group.entries.push_back(std::move(entry));
    }
    layout.groups.push_back(std::move(group));
  }

  for (const auto& impact : packet.impacts) {
    require(impact.hco >= 0 && impact.hco <= 0xFF, "impact hco");
    require(impact.mby >= 0 && impact.mby <= 0xFF, "impact mby");
    layout.impacts.push_back(ImpactLayout{idFromText(impact.tagId, "impact tag id"),
                                          static_cast<std::uint8_t>(impact.hco),
                                          static_cast<std::uint8_t>(impact.mby)});
  }
  return encodeTofFrame(layout);
}

// Fields are placed by offset in a zeroed payload of 59 bytes, 62 with the header. The id is taken
// from idBytes; the deviceId text is not read.
Bytes encodeAdminFrame(const AdminRecord& info) {
  // Offsets below are frame offsets; the payload starts at frame offset 3.
  Bytes payload(59, 0);
  // Valid for frame offsets 3 to 61; there is no bounds check, and a smaller offset would wrap
  // around.
  auto at = [&payload](std::size_t frameOffset) -> std::uint8_t& {
    return payload[frameOffset - 3];
  };
  auto setByte = [&](std::size_t frameOffset, int value, const char* what) {
    require(value >= 0 && value <= 0xFF, what);
    at(frameOffset) = static_cast<std::uint8_t>(value);
  };
  std::copy(info.idBytes.begin(), info.idBytes.end(), &at(3));
  require(info.cycleId >= 0 && info.cycleId <= 0xFFFF, "cycle id");
  at(6) = static_cast<std::uint8_t>(info.cycleId & 0xFF);
  at(7) = static_cast<std::uint8_t>(info.cycleId >> 8);
  setByte(8, info.fwMajor, "firmware major version");
  setByte(9, info.fwMinor, "firmware minor version");
  setByte(10, info.hwId, "hardware id");
  std::copy(info.reservedAt11.begin(), info.reservedAt11.end(), &at(11));
  setByte(19, info.cycle.seat, "seat");
  std::copy(info.reservedAt20.begin(), info.reservedAt20.end(), &at(20));
  std::copy(info.reservedAt36.begin(), info.reservedAt36.end(), &at(36));
  setByte(38, info.bt.btPower, "Bluetooth power");
  setByte(39, info.uwb.txPow, "UWB power");
  setByte(58, info.sensorsData.vBat, "battery level");
  return encodeFrame(3, payload);
}

Bytes encodeImuFrame(int type, const InertialPacket& data) {
  const int width = imuWidthForType(type);
  // Must come before the shifts below, which need a width of at least 1.
  require(width != 0, "inertial frame type must be 5, 6 or 7");
  Bytes payload;
  putId(payload, idFromText(data.deviceId, "device id"));
  putU16(payload, data.cycleId, "cycle id");
  payload.push_back(0);  // unused byte before the bit stream

  // Two's complement range of the width: 11 bits hold -1024 to 1023.
  const std::int64_t lowest = -(std::int64_t{1} << (width - 1));
  const std::int64_t highest = (std::int64_t{1} << (width - 1)) - 1;
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  // Least significant bit first, no gaps: bits collect in an accumulator and leave it by bytes.
  std::uint64_t pending = 0;
  int pendingBits = 0;
  for (int value : data.values) {
    require(value >= lowest && value <= highest, "inertial sample outside its bit width");
    // The mask cuts off the sign extension, so -1 at 11 bits becomes 0x7FF and cannot spill into
    // later samples. At most 7 bits wait here between samples, so the accumulator has ample room.
    pending |= (static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) & mask) << pendingBits;
    pendingBits += width;
    while (pendingBits >= 8) {
      payload.push_back(static_cast<std::uint8_t>(pending & 0xFF));
      pending >>= 8;
      pendingBits -= 8;
    }
  }
  // The last partial byte is padded with zero bits. Three 11-bit samples make 33 bits, hence 5
  // bytes; the decoder finds 40 / 11 = 3 samples and drops the other 7 bits. Padding is always
  // shorter than a sample, so it adds none.
  if (pendingBits > 0) payload.push_back(static_cast<std::uint8_t>(pending & 0xFF));
  return encodeFrame(static_cast<std::uint8_t>(type), payload);
}

}  // namespace velk
