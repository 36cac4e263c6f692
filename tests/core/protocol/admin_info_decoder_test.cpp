/*
 * Checks that the admin decoder takes each field from its fixed offset, turns the id into text and
 * needs 62 bytes. Frames filled with their own offsets make a misplaced read visible, because the
 * wrong value tells where it came from.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "core/protocol/decoders.h"

namespace velk {
namespace {

// Byte i of the frame holds i, so every field shows which offset it came from.
Bytes countingFrame(std::size_t length) {
  Bytes frame(length);
  std::iota(frame.begin(), frame.end(), std::uint8_t{0});
  return frame;
}

TEST(AdminInfoDecoder, ReadsEveryFieldFromItsOffset) {
  // Bytes 0 to 2 hold 0, 1 and 2 here, neither a real type nor a real length, so the decoder
  // evidently goes by the size of the frame and not by those bytes.
  const auto info = admin_info_decoder::decodeData(countingFrame(62));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->idBytes, (IdBytes{3, 4, 5}));
  EXPECT_EQ(info->deviceId, "030405");
  // Low byte first: 6 + 7 * 256 = 1798.
  EXPECT_EQ(info->cycleId, 6 | (7 << 8));
  EXPECT_EQ(info->fwMajor, 8);
  EXPECT_EQ(info->fwMinor, 9);
  EXPECT_EQ(info->hwId, 10);
  // Reserved bytes are kept in the record rather than dropped, so they count when two records are
  // compared.
  EXPECT_EQ(info->reservedAt11, (std::array<std::uint8_t, 6>{11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(info->cycle.seat, 19);
  EXPECT_EQ(info->reservedAt20, (std::array<std::uint8_t, 4>{20, 21, 22, 23}));
  EXPECT_EQ(info->reservedAt36, (std::array<std::uint8_t, 2>{36, 37}));
  EXPECT_EQ(info->bt.btPower, 38);
  EXPECT_EQ(info->uwb.txPow, 39);
  EXPECT_EQ(info->sensorsData.vBat, 58);
}

struct AdminIdCase {
  IdBytes id;
  const char* text;
};

class AdminIds : public testing::TestWithParam<AdminIdCase> {};

TEST_P(AdminIds, AllZeroIdGivesTheEmptyText) {
  Bytes frame(62, 0);
  // The id starts at offset 3, after the type and the two length bytes.
  std::copy(GetParam().id.begin(), GetParam().id.end(), frame.begin() + 3);
  // 0x10 and 0x27, low byte first, make 0x2710, which is 10000.
  frame[6] = 0x10;
  frame[7] = 0x27;
  const auto info = admin_info_decoder::decodeData(frame);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->idBytes, GetParam().id);
  EXPECT_EQ(info->deviceId, GetParam().text);
  EXPECT_EQ(info->cycleId, 10000);
}

INSTANTIATE_TEST_SUITE_P(Ids, AdminIds,
                         testing::Values(AdminIdCase{{0, 0, 0}, ""},
                                         AdminIdCase{{0, 0, 1}, "000001"},
                                         AdminIdCase{{0x0A, 0x1B, 0xFF}, "0A1BFF"}));

TEST(AdminInfoDecoder, NeedsSixtyTwoBytesAndIgnoresAnyMore) {
  EXPECT_FALSE(admin_info_decoder::decodeData(countingFrame(61)).has_value());
  EXPECT_FALSE(admin_info_decoder::decodeData(Bytes{}).has_value());
  const auto exact = admin_info_decoder::decodeData(countingFrame(62));
  const auto longer = admin_info_decoder::decodeData(countingFrame(200));
  ASSERT_TRUE(exact.has_value());
  // Both frames agree in their first 62 bytes, so equal records show that nothing beyond byte 61
  // is read into a field.
  EXPECT_EQ(exact, longer);
}

}  // namespace
}  // namespace velk
