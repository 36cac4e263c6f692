/*
 * Builds inertial frames by hand and checks that the decoder reads the header and unpacks signed
 * samples of a given bit width. Samples lie back to back with the lowest bit first and may start
 * in the middle of a byte; bits at the end that do not fill a sample are dropped. The
 * parameterised cases cover sign and range at each width, and the plain tests cover frame lengths.
 */
#include <gtest/gtest.h>

#include "core/protocol/decoders.h"

namespace velk {
namespace {

Bytes inertialFrame(std::uint8_t type, const Bytes& stream) {
  // Type, two length bytes, three device id bytes, then the cycle id with its low byte first, so
  // 0x01, 0x00 reads as 1.
  const Bytes head = {type, 0, 0, 0x0A, 0x1B, 0xFF, 0x01, 0x00, 0xEE};  // byte 8 is never read
  Bytes frame;
  frame.reserve(head.size() + stream.size());
  for (std::uint8_t byte : head) frame.push_back(byte);
  for (std::uint8_t byte : stream) frame.push_back(byte);
  // The length leaves out the three leading bytes. One byte can hold it because the longest frame
  // built here has 9 + 114 bytes, which gives 120.
  frame[1] = static_cast<std::uint8_t>(frame.size() - 3);
  return frame;
}

struct BitsCase {
  const char* name;
  int width;
  Bytes stream;
  std::vector<int> values;
};

class InertialBits : public testing::TestWithParam<BitsCase> {};

TEST_P(InertialBits, UnpacksTwosComplementSamplesLeastSignificantBitFirst) {
  const auto& c = GetParam();
  // The type byte stays 5 for every case; the width comes from the argument alone.
  const auto data = accelerometer_decoder::decodeData(inertialFrame(5, c.stream), c.width);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->deviceId, "0A1BFF");
  EXPECT_EQ(data->cycleId, 1);
  EXPECT_EQ(data->values, c.values);
}

// The top bit of a sample is its sign. At width 11 the bytes 0x00, 0x04 set bit 10 only, which
// gives -1024, while 0xFF alone has 8 of the 11 bits and gives no sample.
INSTANTIATE_TEST_SUITE_P(
    Cases, InertialBits,
    testing::Values(BitsCase{"empty_stream", 18, {}, {}},
                    BitsCase{"w11_all_ones", 11, {0xFF, 0x07}, {-1}},
                    BitsCase{"w11_sign_only", 11, {0x00, 0x04}, {-1024}},
                    BitsCase{"w11_one_byte_short", 11, {0xFF}, {}},
                    BitsCase{"w18_largest", 18, {0xFF, 0xFF, 0x01}, {131071}},
                    BitsCase{"w18_smallest", 18, {0x00, 0x00, 0x02}, {-131072}},
                    BitsCase{"w19_largest", 19, {0xFF, 0xFF, 0x03}, {262143}},
                    BitsCase{"w19_smallest", 19, {0x00, 0x00, 0x04}, {-262144}},
                    // 1 then -1 straddling the byte border, then 5 bits that do not make a sample.
                    BitsCase{"w11_straddle", 11, {0x01, 0xF8, 0x3F}, {1, -1}},
                    // Second 18-bit sample starts at bit 2 of the third byte: value 1 there.
                    BitsCase{"w18_second_sample", 18, {0, 0, 0x04, 0, 0}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccelerometerDecoder, NeedsTheNineByteHeader) {
  const Bytes header = inertialFrame(6, {});
  EXPECT_FALSE(accelerometer_decoder::decodeData(ByteView(header).first(8), 19).has_value());
  EXPECT_FALSE(accelerometer_decoder::decodeData(Bytes{}, 19).has_value());
  // A bare header is a valid frame without samples, unlike a frame cut short inside the header,
  // which gives no result.
  const auto empty = accelerometer_decoder::decodeData(header, 19);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->values.empty());
}

TEST(AccelerometerDecoder, SampleCountFollowsTheStreamLength) {
  // 48 samples need 108, 114 and 66 stream bytes at widths 18, 19 and 11.
  for (auto [width, bytes] : {std::pair{18, 108}, {19, 114}, {11, 66}}) {
    const auto full = accelerometer_decoder::decodeData(inertialFrame(5, Bytes(bytes, 0)), width);
    // One byte less leaves the last sample incomplete: at width 11, 65 bytes are 520 bits, enough
    // for 47 samples of 517 bits.
    const auto less =
        accelerometer_decoder::decodeData(inertialFrame(5, Bytes(bytes - 1, 0)), width);
    ASSERT_TRUE(full && less);
    EXPECT_EQ(full->values.size(), 48u) << "width " << width;
    EXPECT_EQ(less->values.size(), 47u) << "width " << width;
  }
}

}  // namespace
}  // namespace velk
