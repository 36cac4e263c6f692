/*
 * Checks the ranging decoder against frames whose bytes are written out by hand, and against
 * frames encoded from a layout where several groups or cut-off data are needed. Most tests build a
 * frame with rangingFrame and pass it through decodeOne, which expects a single packet. The fixed
 * part comes first, then the groups, then the impacts, so a wrong size in one part shifts
 * everything read after it. Damage up to the end of the groups costs the whole packet, while a
 * short impact tail costs only the incomplete entry.
 */
#include <gtest/gtest.h>

#include "core/protocol/decoders.h"
#include "core/protocol/encoders.h"

namespace velk {
namespace {

// A ranging frame: device 0A1BFF, cycle 0x1234, peer 010203, signal 0x5A, values 1..4, then
// the group count and whatever follows it on the wire.
Bytes rangingFrame(std::uint8_t groupCount, const Bytes& rest) {
  // Payload offsets are sender 0, cycle 3, peer 5, signal 8, the four values 9 to 16 and the group
  // count 20. The three 9s at 17 to 19 reach no field checked here. Two-byte numbers have the low
  // byte first.
  Bytes payload = {0x0A, 0x1B, 0xFF, 0x34, 0x12, 1, 2, 3, 0x5A, 1, 0, 2, 0, 3, 0, 4, 0, 9, 9, 9};
  payload.push_back(groupCount);
  payload.insert(payload.end(), rest.begin(), rest.end());
  return encodeFrame(1, payload);
}

// The expectation records a wrong packet count but does not stop the test, so an empty result is
// replaced by a default packet instead of calling front() on an empty vector.
RangingPacket decodeOne(const Bytes& frame) {
  auto packets = tof_decoder::decodeData(frame);
  EXPECT_EQ(packets.size(), 1u);
  return packets.empty() ? RangingPacket{} : packets.front();
}

TEST(TofDecoder, ReadsTheFixedPartAtItsOffsets) {
  const RangingPacket p = decodeOne(rangingFrame(0, {}));
  EXPECT_EQ(p.deviceId, "0A1BFF");
  EXPECT_EQ(p.cycleId, 4660);  // 0x34 0x12, low byte first
  EXPECT_EQ(p.peerRanging.peerId, "010203");
  EXPECT_EQ(p.peerRanging.signal, 0x5A);
  EXPECT_EQ(p.peerRanging.tofs, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(p.groupCount, 0);
  EXPECT_TRUE(p.tagLists.empty());
}

TEST(TofDecoder, ZeroIdsAreAbsentExceptTheSendersOwn) {
  // The group reads as two values per tag and one tag, then a zero id. In 0x21 the low half is
  // trssi 1 and the high half is arrsi 2.
  Bytes frame = rangingFrame(1, {2, 1, 0, 0, 0, 0x21, 7, 0, 8, 0});
  // Three header bytes precede the payload, so each payload offset is three higher in the frame.
  std::fill(frame.begin() + 3, frame.begin() + 6, 0);   // sender
  std::fill(frame.begin() + 8, frame.begin() + 11, 0);  // peer
  const RangingPacket p = decodeOne(frame);
  EXPECT_EQ(p.deviceId, "000000");
  EXPECT_FALSE(p.peerRanging.peerId.has_value());
  EXPECT_EQ(p.peerRanging.signal, 0x5A);
  EXPECT_EQ(p.peerRanging.tofs.size(), 4u);
  ASSERT_EQ(p.tagLists.size(), 1u);
  const TofTag& tag = p.tagLists[0].tofTags.at(0);
  EXPECT_FALSE(tag.tagId.has_value());
  EXPECT_EQ(tag.trssi, 1);
  EXPECT_EQ(tag.arrsi, 2);
  EXPECT_EQ(tag.tofs, (std::vector<int>{7, 8}));
}

TEST(TofDecoder, GroupCountZeroReadsNoImpactsEvenWhenBytesFollow) {
  // The ten bytes would form two complete impacts if the decoder went on to read them.
  const RangingPacket p = decodeOne(rangingFrame(0, {4, 5, 6, 1, 2, 7, 8, 9, 3, 4}));
  EXPECT_TRUE(p.tagLists.empty());
  EXPECT_TRUE(p.impacts.empty());
}

TEST(TofDecoder, GroupHeaderIgnoresItsTopTwoBits) {
  // 0xC3 is 11000011 in binary; the low six bits give 3 values per tag.
  const RangingPacket p = decodeOne(rangingFrame(1, {0xC3, 1, 5, 5, 5, 0, 1, 0, 2, 0, 3, 0}));
  ASSERT_EQ(p.tagLists.size(), 1u);
  EXPECT_EQ(p.tagLists[0].valuesPerTag, 3);
  EXPECT_EQ(p.tagLists[0].tofTags.at(0).tofs, (std::vector<int>{1, 2, 3}));
}

TEST(TofDecoder, NoValuesPerTagMakesFourByteEntries) {
  // An entry takes four bytes plus two per value. With no values, the second tag starts four bytes
  // after the first.
  const RangingPacket p = decodeOne(rangingFrame(1, {0, 2, 1, 1, 1, 0, 2, 2, 2, 0}));
  ASSERT_EQ(p.tagLists.size(), 1u);
  ASSERT_EQ(p.tagLists[0].tofTags.size(), 2u);
  EXPECT_EQ(p.tagLists[0].tofTags[1].tagId, "020202");
  EXPECT_TRUE(p.tagLists[0].tofTags[1].tofs.empty());
  EXPECT_TRUE(p.impacts.empty());
}

// The decoder collects the tags of all groups in one list and repeats it for each group. Both
// lists therefore hold five tags while tagCount says 3, the count of the last group, so tagCount
// must not be used as the length of tofTags. Each tag still keeps the number of values its own
// group had.
TEST(TofDecoder, GroupsShareOneListWithTheLastGroupsCounts) {
  TofFrameLayout layout;
  layout.deviceId = {0, 0, 9};
  layout.groups.push_back({1, {{{1, 1, 1}, 0, {11}}, {{2, 2, 2}, 0, {12}}}});
  layout.groups.push_back(
      {2, {{{3, 3, 3}, 0, {13, 0}}, {{4, 4, 4}, 0, {14, 0}}, {{5, 5, 5}, 0, {15, 0}}}});
  const RangingPacket p = decodeOne(encodeTofFrame(layout));
  EXPECT_EQ(p.groupCount, 2);
  ASSERT_EQ(p.tagLists.size(), 2u);
  EXPECT_EQ(p.tagLists[0], p.tagLists[1]);
  EXPECT_EQ(p.tagLists[0].valuesPerTag, 2);
  EXPECT_EQ(p.tagLists[0].tagCount, 3);
  std::vector<std::string> ids;
  for (const auto& tag : p.tagLists[0].tofTags) ids.push_back(tag.tagId.value_or("-"));
  EXPECT_EQ(ids, (std::vector<std::string>{"010101", "020202", "030303", "040404", "050505"}));
  EXPECT_EQ(p.tagLists[0].tofTags[1].tofs, (std::vector<int>{12}));
}

struct ImpactCase {
  const char* name;
  Bytes afterGroups;
  std::vector<TagImpact> expected;
};

class TofImpacts : public testing::TestWithParam<ImpactCase> {};

TEST_P(TofImpacts, ReadsWholeEntriesUpToTheFirstZeroId) {
  Bytes rest = {1, 1, 7, 7, 7, 0, 5, 0};  // one group, one tag with one value
  rest.insert(rest.end(), GetParam().afterGroups.begin(), GetParam().afterGroups.end());
  EXPECT_EQ(decodeOne(rangingFrame(1, rest)).impacts, GetParam().expected);
}

// An impact takes five bytes: a three-byte id and two single-byte numbers. Twelve bytes give two
// impacts and a remainder of two that is ignored. A zero id ends the list even when a complete
// entry follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TofImpacts,
    testing::Values(ImpactCase{"none", {}, {}}, ImpactCase{"short_tail", {1, 2, 3, 4}, {}},
                    ImpactCase{"twelve_bytes",
                               {0xA, 0xB, 0xC, 1, 2, 0xD, 0xE, 0xF, 3, 4, 0xEE, 0xEE},
                               {{"0A0B0C", 1, 2}, {"0D0E0F", 3, 4}}},
                    ImpactCase{"zero_id_ends_list",
                               {0xA, 0xB, 0xC, 1, 2, 0, 0, 0, 9, 9, 0xD, 0xE, 0xF, 3, 4},
                               {{"0A0B0C", 1, 2}}},
                    ImpactCase{"zero_id_first", {0, 0, 0, 1, 2, 0xD, 0xE, 0xF, 3, 4}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TofDecoder, FramesThatCannotHoldWhatTheyAnnounceGiveNoPacket) {
  TofFrameLayout layout;
  layout.groups.push_back({2, {{{1, 1, 1}, 0, {1, 2}}, {{2, 2, 2}, 0, {3, 4}}}});
  layout.groups.push_back({0, {{{3, 3, 3}, 0, {}}}});
  layout.impacts.push_back({{4, 4, 4}, 1, 2});
  const Bytes full = encodeTofFrame(layout);
  // The single impact fills the last five bytes, so the groups end just before it.
  const std::size_t groupsEnd = full.size() - 5;
  ASSERT_EQ(tof_decoder::decodeData(full).size(), 1u);
  // Every cut inside the fixed part or the groups loses the packet; a cut inside the impacts
  // only loses the partial impact. The exact-size copy lets a sanitizer see any overread.
  for (std::size_t length = 0; length < full.size(); ++length) {
    const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    const auto packets = tof_decoder::decodeData(prefix);
    if (length < groupsEnd) {
      EXPECT_TRUE(packets.empty()) << "length " << length;
    } else {
      ASSERT_EQ(packets.size(), 1u) << "length " << length;
      EXPECT_TRUE(packets[0].impacts.empty());
      EXPECT_EQ(packets[0].tagLists.at(0).tofTags.size(), 3u);
    }
  }
}

TEST(TofDecoder, TagCountPastTheFrameEndGivesNoPacket) {
  EXPECT_TRUE(tof_decoder::decodeData(rangingFrame(1, {0, 255, 1, 1, 1, 0})).empty());
  EXPECT_TRUE(tof_decoder::decodeData(rangingFrame(255, {0, 0})).empty());
}

}  // namespace
}  // namespace velk
