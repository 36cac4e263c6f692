/*
 * Pins the exact bytes the encoders produce and the inputs they refuse with std::invalid_argument.
 * The frames checked start with a type byte and two length bytes whose sum is the payload size,
 * which is why tests compare frame[1] + frame[2] with the frame size less 3. Ranging frames are
 * built either from a raw layout, which can also express the unusual forms, or from a
 * RangingPacket with a text id. Inertial samples follow a nine-byte head as a bit stream whose
 * sample width depends on the frame type.
 */
#include "core/protocol/encoders.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velk {
namespace {

// The first length byte fills up to 255 before the second takes the rest: 303 gives 255 and 48.
// The two are added, not read as a 16-bit number.
struct LengthCase {
  std::size_t payload;
  std::uint8_t a;
  std::uint8_t b;
};

class FrameLengthBytes : public testing::TestWithParam<LengthCase> {};

TEST_P(FrameLengthBytes, SplitsThePayloadLengthOverTwoAddedBytes) {
  const auto& c = GetParam();
  const Bytes payload(c.payload, 0xAB);
  const Bytes frame = encodeFrame(9, payload);
  // A wrong size must end the test here, because the reads and begin() + 3 below need those bytes
  // to exist.
  ASSERT_EQ(frame.size(), c.payload + 3);
  EXPECT_EQ(frame[0], 9);
  EXPECT_EQ(frame[1], c.a);
  EXPECT_EQ(frame[2], c.b);
  EXPECT_EQ(Bytes(frame.begin() + 3, frame.end()), payload);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameLengthBytes,
                         testing::Values(LengthCase{0, 0, 0}, LengthCase{5, 5, 0},
                                         LengthCase{255, 255, 0}, LengthCase{256, 255, 1},
                                         LengthCase{303, 255, 48}, LengthCase{510, 255, 255}));

// 511 is one more than 255 + 255, the largest sum two bytes can hold.
TEST(EncodeFrame, RejectsPayloadsThatTwoLengthBytesCannotCarry) {
  EXPECT_THROW(encodeFrame(1, Bytes(511, 0)), std::invalid_argument);
}

// Widths are in bits per sample; 0 marks a type that carries no inertial samples.
TEST(ImuWidthForType, MapsInertialTypesAndNothingElse) {
  EXPECT_EQ(imuWidthForType(5), 18);
  EXPECT_EQ(imuWidthForType(6), 19);
  EXPECT_EQ(imuWidthForType(7), 11);
  EXPECT_EQ(imuWidthForType(1), 0);
  EXPECT_EQ(imuWidthForType(8), 0);
}

// The 21 fixed bytes are 3 + 2 for device and cycle id, 3 + 1 + 8 for the anchor-to-anchor block,
// 3 inertial and 1 group count. Numbers of two bytes go low byte first (0x1234 becomes 34 12),
// while id bytes keep their order.
TEST(EncodeTofFrame, LaysOutHeaderGroupsAndImpactsInWireOrder) {
  TofFrameLayout layout;
  layout.deviceId = {0x0A, 0x1B, 0xFF};
  layout.cycleId = 0x1234;
  layout.peerId = {1, 2, 3};
  layout.a2aSignal = 0x5A;
  layout.a2aTofs = {0x0102, 3, 4, 5};
  layout.groups.push_back({2, {{{7, 8, 9}, 0x21, {0x0A0B, 6}}}});
  layout.impacts.push_back({{4, 5, 6}, 10, 11});
  // clang-format off
  const Bytes expected = {
      1, 36, 0,                                  // header: 21 fixed + 10 group + 5 impact
      0x0A, 0x1B, 0xFF, 0x34, 0x12,              // device id, cycle id
      1, 2, 3, 0x5A, 0x02, 0x01, 3, 0, 4, 0, 5, 0,  // anchor-to-anchor block
      0, 0, 0, 1,                                // inertial block, group count
      2, 1, 7, 8, 9, 0x21, 0x0B, 0x0A, 6, 0,     // group: V, N, one entry
      4, 5, 6, 10, 11};                          // impact
  // clang-format on
  EXPECT_EQ(encodeTofFrame(layout), expected);
}

// The forms a frame may also be sent in: bits 6 and 7 beside the values per tag, bytes after
// the impact entries.
TEST(EncodeTofFrame, SetsGroupHeaderHighBitsAndAppendsTrailingBytes) {
  TofFrameLayout layout;
  layout.groups.push_back({1, {{{7, 8, 9}, 0x21, {6}}}, 0xC0});
  layout.trailing = {0xAA, 0xBB};
  const Bytes frame = encodeTofFrame(layout);
  // 3 header and 21 fixed bytes put the group's first byte at index 24; then come its 2 header
  // bytes, one 6-byte entry and the 2 trailing bytes.
  ASSERT_EQ(frame.size(), 24u + 2 + 6 + 2);
  EXPECT_EQ(frame[1] + frame[2], 31);
  EXPECT_EQ(frame[24], 0xC1);
  EXPECT_EQ(Bytes(frame.end() - 2, frame.end()), (Bytes{0xAA, 0xBB}));

  TofFrameLayout lowBits;
  // 0x41 also sets bit 0, which belongs to the value count, so it is refused rather than merged
  // in.
  lowBits.groups.push_back({1, {}, 0x41});
  EXPECT_THROW(encodeTofFrame(lowBits), std::invalid_argument);
}

TEST(EncodeTofFrame, RejectsEntriesThatDisagreeWithTheirGroup) {
  TofFrameLayout tooManyValues;
  // The count has six bits, so 63 is the most it can state; 64 would spill into bit 6.
  tooManyValues.groups.push_back({64, {}});
  EXPECT_THROW(encodeTofFrame(tooManyValues), std::invalid_argument);

  TofFrameLayout wrongCount;
  wrongCount.groups.push_back({2, {{{1, 1, 1}, 0, {1}}}});
  EXPECT_THROW(encodeTofFrame(wrongCount), std::invalid_argument);
}

TEST(EncodeTofFrame, RejectsRecordsOutsideTheWireRanges) {
  // Each bad packet is a copy of this accepted one with a single thing changed, so a throw can
  // only come from that change.
  RangingPacket good;
  good.deviceId = "000001";
  EXPECT_NO_THROW(encodeTofFrame(good));

  RangingPacket badId = good;
  badId.deviceId = "XYZ";
  RangingPacket badCycle = good;
  badCycle.cycleId = 65536;
  RangingPacket badTof = good;
  badTof.tagLists.push_back({1, 1, {{"000002", 0, 0, {70000}}}});
  RangingPacket badRssi = good;
  // 16 is the first value that four bits cannot hold.
  badRssi.tagLists.push_back({0, 1, {{"000002", 16, 0, {}}}});
  for (const auto& packet : {badId, badCycle, badTof, badRssi}) {
    EXPECT_THROW(encodeTofFrame(packet), std::invalid_argument);
  }
}

// The values differ from their neighbours so that a shifted field shows up; cycle id 10000 is
// 0x2710, hence 0x10 then 0x27.
TEST(EncodeAdminFrame, WritesA62ByteFrameAtTheFixedOffsets) {
  AdminRecord info;
  info.idBytes = {0, 0, 1};
  info.cycleId = 10000;
  info.fwMajor = 2;
  info.fwMinor = 15;
  info.hwId = kAnchorHwId;
  info.cycle.seat = 4;
  info.bt.btPower = 8;
  info.uwb.txPow = 9;
  info.sensorsData.vBat = 255;
  const Bytes frame = encodeAdminFrame(info);
  ASSERT_EQ(frame.size(), 62u);
  EXPECT_EQ(frame[0], 3);
  EXPECT_EQ(frame[1] + frame[2], 59);
  EXPECT_EQ(frame[5], 1);
  EXPECT_EQ(frame[6], 0x10);
  EXPECT_EQ(frame[7], 0x27);
  EXPECT_EQ(frame[8], 2);
  EXPECT_EQ(frame[9], 15);
  EXPECT_EQ(frame[10], 71);
  EXPECT_EQ(frame[19], 4);
  EXPECT_EQ(frame[38], 8);
  EXPECT_EQ(frame[39], 9);
  EXPECT_EQ(frame[58], 255);
}

struct ImuBitsCase {
  int type;
  std::vector<int> values;
  Bytes stream;
};

class EncodeImuBits : public testing::TestWithParam<ImuBitsCase> {};

// Samples start at byte 9, and unused high bits of the last byte are zero.
TEST_P(EncodeImuBits, PacksSamplesLeastSignificantBitFirst) {
  const auto& c = GetParam();
  InertialPacket data;
  data.deviceId = "0A1BFF";
  data.cycleId = 1;
  data.values = c.values;
  const Bytes frame = encodeImuFrame(c.type, data);
  ASSERT_GE(frame.size(), 9u);
  EXPECT_EQ(frame[0], c.type);
  EXPECT_EQ(frame[1] + frame[2], static_cast<int>(frame.size()) - 3);
  EXPECT_EQ(Bytes(frame.begin() + 3, frame.begin() + 9), (Bytes{0x0A, 0x1B, 0xFF, 1, 0, 0}));
  EXPECT_EQ(Bytes(frame.begin() + 9, frame.end()), c.stream);
}

// The single samples sit at the limits of their width: at 11 bits, -1024 is 0x400 in two's
// complement, giving 00 04. With no samples the frame ends after its head.
INSTANTIATE_TEST_SUITE_P(
    Widths, EncodeImuBits,
    testing::Values(ImuBitsCase{7, {-1}, {0xFF, 0x07}}, ImuBitsCase{7, {-1024}, {0x00, 0x04}},
                    ImuBitsCase{5, {131071}, {0xFF, 0xFF, 0x01}},
                    ImuBitsCase{5, {-131072}, {0x00, 0x00, 0x02}},
                    ImuBitsCase{6, {-262144}, {0x00, 0x00, 0x04}},
                    // 1 then -1 at width 11: bits 0..10 = 1, bits 11..21 all ones.
                    ImuBitsCase{7, {1, -1}, {0x01, 0xF8, 0x3F}}, ImuBitsCase{5, {}, {}}));

TEST(EncodeImuFrame, RejectsSamplesOutsideTheWidthAndNonInertialTypes) {
  InertialPacket data;
  data.deviceId = "000001";
  data.values = {1024};
  EXPECT_THROW(encodeImuFrame(7, data), std::invalid_argument);
  data.values = {-1025};
  EXPECT_THROW(encodeImuFrame(7, data), std::invalid_argument);
  // 1 fits any of the widths, so only the type can cause this throw.
  data.values = {1};
  EXPECT_THROW(encodeImuFrame(1, data), std::invalid_argument);
}

}  // namespace
}  // namespace velk
