#include "core/protocol/decoders.h"
#include "core/protocol/wire_reader.h"

namespace velk::tof_decoder {

namespace {

constexpr std::size_t kGroupHeaderLength = 2;
constexpr std::size_t kTagEntryFixedLength = 4;
constexpr std::size_t kImpactLength = 5;

}  // namespace

std::vector<RangingPacket> decodeData(ByteView frame) {
  const std::size_t n = frame.size();
  if (n < kMinFrameLength) return {};

  RangingPacket packet;
  packet.deviceId = deviceIdText(wire::idAt(frame, 3));
  packet.cycleId = wire::u16At(frame, 6);
  packet.peerRanging.peerId = wire::optionalIdAt(frame, 8);
  packet.peerRanging.signal = frame[11];
  for (std::size_t offset = 12; offset <= 18; offset += 2) {
    packet.peerRanging.tofs.push_back(wire::u16At(frame, offset));
  }
  // Bytes 20..22 are the inertial block, which carries nothing in ranging frames.
  packet.groupCount = frame[23];
  if (packet.groupCount == 0) return {packet};

  // One list serves every group: it gathers the entries of all groups, and cycle assembly reads
  // them all from the first element of tagLists.
  TagList list;
  std::size_t p = 24;
  for (int group = 0; group < packet.groupCount; ++group) {
    if (n - p < kGroupHeaderLength) return {};
    list.valuesPerTag = frame[p] & 0x3F;
    list.tagCount = frame[p + 1];
    p += kGroupHeaderLength;
    const std::size_t entryLength = kTagEntryFixedLength + 2 * std::size_t(list.valuesPerTag);
    for (int entry = 0; entry < list.tagCount; ++entry) {
      if (n - p < entryLength) return {};
      TofTag tag;
      tag.tagId = wire::optionalIdAt(frame, p);
      tag.trssi = frame[p + 3] & 0x0F;
      tag.arrsi = frame[p + 3] >> 4;
      p += kTagEntryFixedLength;
      for (int value = 0; value < list.valuesPerTag; ++value, p += 2) {
        tag.tofs.push_back(wire::u16At(frame, p));
      }
      list.tofTags.push_back(std::move(tag));
    }
  }
  packet.tagLists.assign(static_cast<std::size_t>(packet.groupCount), list);

  // Whole impact entries up to the frame end; an all-zero id closes the list.
  for (; n - p >= kImpactLength; p += kImpactLength) {
    const auto tagId = wire::optionalIdAt(frame, p);
    if (!tagId) break;
    packet.impacts.push_back(TagImpact{*tagId, frame[p + 3], frame[p + 4]});
  }
  return {packet};
}

}  // namespace velk::tof_decoder
