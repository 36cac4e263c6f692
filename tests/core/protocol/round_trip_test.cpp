/*
 * Encodes hand-built packets, decodes the resulting bytes and requires the outcome to equal what
 * went in. Ranging and administration records go through their own encoder and decoder pair, while
 * inertial frames also need the sample width, which the test passes to the decoder. Because
 * equality covers the whole packet, a value lost or moved on either side fails the test, but an
 * error mirrored in both sides would not.
 */
#include <gtest/gtest.h>

#include "core/protocol/decoders.h"
#include "core/protocol/encoders.h"

namespace velk {
namespace {

// The fields sit at the edges of their ranges, such as 65535 for the cycle and 255 for the signal.
// groupCount must match the number of tag lists, and each tag holds exactly valuesPerTag values.
RangingPacket rangingPacket() {
  RangingPacket p;
  p.deviceId = "0A1BFF";
  p.cycleId = 65535;
  p.peerRanging.peerId = "000102";
  p.peerRanging.signal = 255;
  p.peerRanging.tofs = {0, 1, 65535, 300};
  TagList list;
  list.valuesPerTag = 2;
  list.tagCount = 3;
  list.tofTags = {
      {"AABBCC", 15, 0, {1, 65535}}, {std::nullopt, 0, 15, {0, 0}}, {"000001", 7, 8, {2, 3}}};
  p.tagLists = {list};
  p.groupCount = 1;
  p.impacts = {{"010101", 0, 255}, {"FFFFFF", 9, 1}};
  return p;
}

TEST(RoundTrip, RangingPackets) {
  RangingPacket noGroups = rangingPacket();
  noGroups.tagLists.clear();
  noGroups.groupCount = 0;
  noGroups.impacts.clear();
  noGroups.peerRanging.peerId.reset();
  RangingPacket emptyGroup = rangingPacket();
  // One group announces five values per tag but has no tags, so groupCount stays 1.
  emptyGroup.tagLists = {TagList{5, 0, {}}};
  RangingPacket noValues = rangingPacket();
  noValues.tagLists = {TagList{0, 1, {{"123456", 3, 4, {}}}}};
  noValues.impacts.clear();
  for (const auto& packet : {rangingPacket(), noGroups, emptyGroup, noValues}) {
    const auto decoded = tof_decoder::decodeData(encodeTofFrame(packet));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], packet);
  }
}

TEST(RoundTrip, AdministrationPackets) {
  AdminRecord info;
  info.idBytes = {0x0A, 0x1B, 0xFF};
  info.deviceId = "0A1BFF";
  info.cycleId = 10000;
  info.fwMajor = 2;
  info.fwMinor = 15;
  info.hwId = kTagHwId;
  info.reservedAt11 = {1, 2, 3, 4, 5, 6};
  info.reservedAt20 = {7, 8, 9, 10};
  info.reservedAt36 = {11, 12};
  info.cycle.seat = 3;
  info.bt.btPower = 4;
  info.uwb.txPow = 5;
  info.sensorsData.vBat = 128;
  AdminRecord noId;
  for (const auto& record : {info, noId}) {
    EXPECT_EQ(admin_info_decoder::decodeData(encodeAdminFrame(record)), record);
  }
}

class InertialRoundTrip : public testing::TestWithParam<int> {};

TEST_P(InertialRoundTrip, FortyEightSamplesIncludingBothExtremes) {
  const int type = GetParam();
  const int width = imuWidthForType(type);
  const int lowest = -(1 << (width - 1));
  const int highest = (1 << (width - 1)) - 1;
  InertialPacket data;
  data.deviceId = "00FF10";
  data.cycleId = 4660;
  for (int i = 0; i < 48; ++i) {
    // The last slot is used only when i % 8 is 7, so it varies: i = 7 gives -259 and i = 31 gives
    // -147.
    const int pattern[] = {lowest, highest, -1, 0, 1, lowest + 1, highest - 1, -(i * 37 % 1000)};
    data.values.push_back(pattern[i % 8]);
  }
  const Bytes frame = encodeImuFrame(type, data);
  EXPECT_EQ(frame[8], 0);
  // The samples are packed without gaps after nine bytes; 48 of them take exactly 6 * width bytes.
  EXPECT_EQ(frame.size(), 9 + (48 * static_cast<std::size_t>(width) + 7) / 8);
  EXPECT_EQ(accelerometer_decoder::decodeData(frame, width), data);
}

INSTANTIATE_TEST_SUITE_P(Types, InertialRoundTrip, testing::Values(5, 6, 7));

TEST(RoundTrip, InertialSampleCountsThatLeavePaddingBits) {
  for (int type : {5, 6, 7}) {
    for (int count : {1, 2, 3, 7, 40}) {
      InertialPacket data;
      data.deviceId = "000000";
      // A negative value sets the sign bit in every sample, so a missing sign extension would
      // show.
      data.values.assign(static_cast<std::size_t>(count), -3);
      EXPECT_EQ(
          accelerometer_decoder::decodeData(encodeImuFrame(type, data), imuWidthForType(type)),
          data)
          << "type " << type << " count " << count;
    }
  }
}

}  // namespace
}  // namespace velk
