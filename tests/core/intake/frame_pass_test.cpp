/*
 * Feeds chunks through a buffer into runFramePass and checks the handler's calls in order. Each
 * frame cut from the stream gives "timer", then its decoded event if its type has a decoder, and
 * "done" closes the pass once. Bytes of an incomplete frame stay in the buffer, which the fixture
 * keeps between calls, so a later chunk can complete them.
 */
#include "core/intake/frame_pass.h"

#include <gtest/gtest.h>

#include "core/intake/recording_handler.h"
#include "core/intake/test_frames.h"
#include "core/protocol/encoders.h"

namespace velk {
namespace {

using namespace testing_support;
using Events = std::vector<std::string>;

class FramePass : public testing::Test {
 protected:
  FramePassStats pass(const Bytes& chunk) {
    buffer.appendData(chunk);
    return runFramePass(buffer, handler, diagnostics);
  }

  DataBufferManager buffer;
  RecordingHandler handler;
  CapturedDiagnostics diagnostics;
};

TEST_F(FramePass, EmptyBufferDoesNothing) {
  const auto stats = pass({});
  // An empty buffer does not even give "done", unlike a pass that finds only part of a frame.
  EXPECT_TRUE(handler.events.empty());
  EXPECT_EQ(stats.framesCut, 0u);
}

TEST_F(FramePass, TwoFramesInOneChunkGoOutInStreamOrderWithOneNotification) {
  pass(join({rangingFrame("000001"), inertialFrame(5, "000002", {1, -1}), adminFrame({0, 0, 3})}));
  EXPECT_EQ(handler.events, (Events{"timer", "tof 000001", "timer", "imu5 000002", "timer",
                                    "admin 000003", "done"}));
  EXPECT_TRUE(buffer.buffer().empty());
  EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(FramePass, InertialFramesAreDecodedAtTheirTypesWidth) {
  for (int type : {5, 6, 7}) {
    // The first value is the lowest the type's width can hold, for instance -1024 at 11 bits, so a
    // wrong width or a lost sign changes the decoded values.
    const std::vector<int> values = {-(1 << (imuWidthForType(type) - 1)), 3, -2, 1000};
    pass(inertialFrame(type, "0A1BFF", values));
    ASSERT_EQ(handler.inertial.size(), 1u);
    EXPECT_EQ(handler.inertial.back().values, values) << "type " << type;
    EXPECT_EQ(handler.takeEvents(),
              (Events{"timer", "imu" + std::to_string(type) + " 0A1BFF", "done"}));
    // The handler serves all three types, and the size check above expects exactly one frame per
    // round.
    handler.inertial.clear();
  }
}

class SplitFrame : public FramePass, public testing::WithParamInterface<std::size_t> {};

TEST_P(SplitFrame, WaitsForTheRestOfAFrameSplitOverTwoChunks) {
  const Bytes frame = adminFrame({0, 0, 7});
  const std::size_t split = GetParam();
  pass(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split)));
  // No "timer" yet: it is armed by a complete frame, not by the arrival of bytes.
  EXPECT_EQ(handler.takeEvents(), (Events{"done"}));
  EXPECT_EQ(buffer.buffer().size(), split);

  pass(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end()));
  EXPECT_EQ(handler.takeEvents(), (Events{"timer", "admin 000007", "done"}));
  EXPECT_TRUE(buffer.buffer().empty());
}

// The admin frame is 62 bytes long: 1 and 2 split its header, 3 falls right behind it, 4 and 30
// lie in the payload, and 61 holds back only the last byte.
INSTANTIATE_TEST_SUITE_P(Splits, SplitFrame, testing::Values(1, 2, 3, 4, 30, 61));

struct LengthBytesCase {
  std::uint8_t a;
  std::uint8_t b;
};

class AddedLengthBytes : public FramePass, public testing::WithParamInterface<LengthBytesCase> {};

TEST_P(AddedLengthBytes, FrameEndsAfterThePayloadOfBothLengthsAdded) {
  const auto [a, b] = GetParam();
  Bytes frame = {2, a, b};
  frame.resize(3 + a + b, 0xEE);
  // A decodable frame right behind shows where the first one was taken to end.
  pass(join({frame, inertialFrame(7, "000009")}));
  EXPECT_EQ(handler.events, (Events{"timer", "timer", "imu7 000009", "done"}));
  EXPECT_TRUE(buffer.buffer().empty());
}

// 200 and 100 make a payload of 300 bytes. Read as one little-endian number they would be 25800,
// and the pass would wait for bytes that never come.
INSTANTIATE_TEST_SUITE_P(Lengths, AddedLengthBytes,
                         testing::Values(LengthBytesCase{5, 0}, LengthBytesCase{0, 5},
                                         LengthBytesCase{2, 3}, LengthBytesCase{200, 100},
                                         LengthBytesCase{0, 0}));

TEST_F(FramePass, FramesWithoutADecoderOnlyArmTheTimer) {
  const auto stats = pass(join({encodeFrame(2, {1, 2}), encodeFrame(4, {}),
                                encodeFrame(2, Bytes(510, 0xFF)), adminFrame({0, 0, 5})}));
  EXPECT_EQ(handler.events, (Events{"timer", "timer", "timer", "timer", "admin 000005", "done"}));
  EXPECT_EQ(stats.framesCut, 4u);
  // A type without a decoder counts as cut but not as undecodable, and leaves no diagnostic line.
  EXPECT_EQ(stats.undecodable, 0u);
  EXPECT_TRUE(diagnostics.lines().empty());
}

class Leftover : public FramePass, public testing::WithParamInterface<Bytes> {};

TEST_P(Leftover, BytesBehindTheLastCompleteFrameStay) {
  pass(join({rangingFrame("000001"), GetParam()}));
  EXPECT_EQ(handler.takeEvents(), (Events{"timer", "tof 000001", "done"}));
  EXPECT_EQ(buffer.buffer(), GetParam());
}

// Each tail is the start of a frame that could still be completed, so it has to wait and not be
// skipped: a length of 40 is enough for ranging, and the last tail has 2 of its 59 payload bytes.
INSTANTIATE_TEST_SUITE_P(Tails, Leftover,
                         testing::Values(Bytes{1}, Bytes{1, 40}, Bytes{1, 40, 0},
                                         Bytes{3, 0, 59, 1, 2}));

TEST_F(FramePass, LeftoverHeaderBytesCompleteWithTheNextChunk) {
  const Bytes frame = inertialFrame(6, "000004", {5});
  // The cut falls between the two length bytes, so the frame's length is unknown until the next
  // chunk.
  pass(join({rangingFrame("000001"), Bytes(frame.begin(), frame.begin() + 2)}));
  // Drops the first pass's events, so that the check below sees only the second pass.
  handler.takeEvents();
  pass(Bytes(frame.begin() + 2, frame.end()));
  EXPECT_EQ(handler.events, (Events{"timer", "imu6 000004", "done"}));
  EXPECT_EQ(handler.inertial.at(0).values, (std::vector<int>{5}));
}

}  // namespace
}  // namespace velk
