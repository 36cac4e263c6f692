/*
 * Checks how frameFitsAt and headerFitsAt judge the bytes at an offset: they fit a frame, cannot
 * be one, or more bytes are needed. A frame starts with its type and two length bytes whose sum is
 * the payload length, at most 510. The helpers build frames through the encoders, and withLength
 * then alters the stated length to make tails and cuts. A table of cases runs through one
 * parameterized test, and separate tests cover answers given before a frame is complete.
 */
#include "core/intake/frame_layout.h"

#include <gtest/gtest.h>

#include "core/intake/test_frames.h"
#include "core/protocol/encoders.h"

namespace velk {
namespace {

using namespace testing_support;

// Each pair is values per tag and number of entries. An entry takes 3 id bytes, a signal byte and
// 2 bytes per value, so {4, 3} makes 3 entries of 12 bytes behind a 2-byte group header.
Bytes rangingWithGroups(std::vector<std::pair<int, int>> groups, int impacts) {
  TofFrameLayout layout;
  layout.deviceId = {0, 0, 1};
  for (const auto& [valuesPerTag, entries] : groups) {
    TofGroupLayout group;
    group.valuesPerTag = static_cast<std::uint8_t>(valuesPerTag);
    for (int entry = 0; entry < entries; ++entry) {
      group.entries.push_back({{0, 1, static_cast<std::uint8_t>(entry + 1)},
                               0x21,
                               std::vector<std::uint16_t>(valuesPerTag, 0x1234)});
    }
    layout.groups.push_back(std::move(group));
  }
  for (int impact = 0; impact < impacts; ++impact) layout.impacts.push_back({{0, 2, 3}, 9, 8});
  return encodeTofFrame(layout);
}

// A ranging frame whose length bytes are changed by `delta`, its bytes otherwise as they were.
Bytes withLength(Bytes frame, int delta) {
  const int length = frame[1] + frame[2] + delta;
  // The first byte fills up to 255 before the second takes the rest: 300 is stored as 255 and 45.
  // The new length must stay between 0 and 510 for both bytes to hold it.
  frame[1] = static_cast<std::uint8_t>(std::min(length, 255));
  frame[2] = static_cast<std::uint8_t>(length - frame[1]);
  // A longer length is filled with zero bytes and a shorter one cuts the end, so the frame's size
  // matches its stated length.
  frame.resize(static_cast<std::size_t>(3 + length), 0);
  return frame;
}

struct FitCase {
  const char* name;
  Bytes frame;
  FrameFit expected;
};

class FrameFits : public testing::TestWithParam<FitCase> {};

TEST_P(FrameFits, AsItsDecoderReadsIt) {
  const auto& c = GetParam();
  EXPECT_EQ(frameFitsAt(c.frame, 0), c.expected);
  // Behind other bytes the same, and a frame never fits before its last byte is there.
  const Bytes behind = join({Bytes{0, 9}, c.frame});
  // The non-zero offset shows that positions are counted from the frame's start, not from the
  // start of the bytes.
  EXPECT_EQ(frameFitsAt(behind, 2), c.expected);
  // Only fitting frames are cut, since a refused one may be refused already without its last byte.
  if (c.expected == FrameFit::Yes) {
    const ByteView cut(c.frame.data(), c.frame.size() - 1);
    EXPECT_EQ(frameFitsAt(cut, 0), FrameFit::NeedMore);
  }
}

std::vector<int> samples(std::size_t count) {
  std::vector<int> values(count);
  // Values run from -3 to 3 in turn, so negative samples are encoded too; 48 of them are three for
  // each of 16 periods.
  for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<int>(i % 7) - 3;
  return values;
}

// The cuts follow from the group sizes. {4, 3} alone ends on its last entry, so one byte less cuts
// that entry. A further {1, 1} takes 8 bytes, so 7 less leaves a single byte of its 2-byte header.
// The short ranging and admin cases sit one below the least length: 20 against 21, and 58 against
// 59.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameFits,
    testing::Values(
        // What the encoders make fits.
        FitCase{"ranging_no_group", rangingFrame("000001"), FrameFit::Yes},
        FitCase{"ranging_no_group_impacts", rangingWithGroups({}, 2), FrameFit::Yes},
        FitCase{"ranging_one_group", rangingWithGroups({{4, 3}}, 0), FrameFit::Yes},
        FitCase{"ranging_one_group_impact", rangingWithGroups({{4, 3}}, 1), FrameFit::Yes},
        FitCase{"ranging_groups_of_2_and_3", rangingWithGroups({{2, 2}, {0, 3}}, 3), FrameFit::Yes},
        FitCase{"ranging_empty_group", rangingWithGroups({{5, 0}}, 0), FrameFit::Yes},
        FitCase{"admin", adminFrame({0, 0, 1}), FrameFit::Yes},
        FitCase{"admin_longer", encodeFrame(3, Bytes(80, 0)), FrameFit::Yes},
        FitCase{"accelerometer_16_periods", inertialFrame(5, "000001", samples(48)), FrameFit::Yes},
        FitCase{"gyroscope_16_periods", inertialFrame(6, "000001", samples(48)), FrameFit::Yes},
        FitCase{"magnetometer_16_periods", inertialFrame(7, "000001", samples(48)), FrameFit::Yes},
        FitCase{"inertial_empty", inertialFrame(5, "000001"), FrameFit::Yes},
        // An inertial frame holds any number of samples, and spare bits after the last one.
        FitCase{"accelerometer_spare_bits", encodeFrame(5, Bytes(6 + 110, 0)), FrameFit::Yes},
        FitCase{"accelerometer_49_samples", encodeFrame(5, Bytes(6 + 111, 0)), FrameFit::Yes},
        FitCase{"gyroscope_49_samples", encodeFrame(6, Bytes(6 + 117, 0)), FrameFit::Yes},
        FitCase{"magnetometer_49_samples", encodeFrame(7, Bytes(6 + 68, 0)), FrameFit::Yes},
        FitCase{"inertial_longest", encodeFrame(7, Bytes(510, 0)), FrameFit::Yes},
        // Bytes after the impact entries are ignored (12 bytes: 2 entries and 2 left over), and a
        // frame without groups reads nothing after byte 23.
        FitCase{"ranging_part_impact", withLength(rangingWithGroups({{4, 3}}, 1), 2),
                FrameFit::Yes},
        FitCase{"ranging_12_bytes_after_groups", withLength(rangingWithGroups({{4, 3}}, 2), 2),
                FrameFit::Yes},
        FitCase{"ranging_no_group_part_impact", withLength(rangingFrame("000001"), 3),
                FrameFit::Yes},
        FitCase{"ranging_no_group_long_tail", withLength(rangingFrame("000001"), 200),
                FrameFit::Yes},
        FitCase{"type_2_empty", encodeFrame(2, {}), FrameFit::Yes},
        FitCase{"type_4_longest", encodeFrame(4, Bytes(510, 0xEE)), FrameFit::Yes},
        // Too short for what the decoder reads, or longer than any device sends.
        FitCase{"ranging_short", encodeFrame(1, Bytes(20, 0)), FrameFit::No},
        FitCase{"admin_short", encodeFrame(3, Bytes(58, 0)), FrameFit::No},
        FitCase{"inertial_short", encodeFrame(6, Bytes(5, 0)), FrameFit::No},
        // Ranging groups that run past the length.
        FitCase{"ranging_entries_past_end", withLength(rangingWithGroups({{4, 3}}, 0), -1),
                FrameFit::No},
        FitCase{"ranging_group_header_past_end",
                withLength(rangingWithGroups({{4, 3}, {1, 1}}, 0), -7), FrameFit::No},
        // Not a frame type.
        FitCase{"type_0", encodeFrame(0, Bytes(30, 0)), FrameFit::No},
        FitCase{"type_8", encodeFrame(8, Bytes(30, 0)), FrameFit::No},
        FitCase{"type_255", encodeFrame(255, Bytes(30, 0)), FrameFit::No}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameFits, RangingCountsRunningPastTheLengthAreRefusedBeforeTheFrameIsComplete) {
  Bytes frame = rangingWithGroups({{4, 3}}, 0);
  // Byte 24 holds the first group's values per tag and byte 25 its number of entries; 200 * 12 is
  // 2400 bytes, against a payload of at most 510.
  frame[24 + 1] = 200;  // 200 entries of 12 bytes cannot fit in any frame
  EXPECT_EQ(frameFitsAt(ByteView(frame).first(26), 0), FrameFit::No);
  // Without byte 25 the count is unknown, so the answer has to wait.
  EXPECT_EQ(frameFitsAt(ByteView(frame).first(25), 0), FrameFit::NeedMore);
}

TEST(HeaderFits, ReadsOnlyTheTypeAndTheLength) {
  EXPECT_EQ(headerFitsAt(Bytes{1, 21, 0}, 0), FrameFit::Yes);
  EXPECT_EQ(headerFitsAt(Bytes{1, 20, 0}, 0), FrameFit::No);
  EXPECT_EQ(headerFitsAt(Bytes{3, 0, 59}, 0), FrameFit::Yes);
  EXPECT_EQ(headerFitsAt(Bytes{7, 200, 255}, 0), FrameFit::Yes);
  EXPECT_EQ(headerFitsAt(Bytes{7, 5, 0}, 0), FrameFit::No);
  EXPECT_EQ(headerFitsAt(Bytes{5}, 0), FrameFit::NeedMore);
  EXPECT_EQ(headerFitsAt(Bytes{5, 9}, 0), FrameFit::NeedMore);
  // A first byte that is no frame type is refused at once, before any length byte is there.
  EXPECT_EQ(headerFitsAt(Bytes{9}, 0), FrameFit::No);
  EXPECT_EQ(headerFitsAt(Bytes{}, 0), FrameFit::NeedMore);
}

}  // namespace
}  // namespace velk
