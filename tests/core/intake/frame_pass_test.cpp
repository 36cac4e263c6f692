#include "core/intake/frame_pass.h"

#include <gtest/gtest.h>

#include "core/intake/recording_handler.h"
#include "core/protocol/encoders.h"

namespace velk {
namespace {

using testing_support::RecordingHandler;
using Events = std::vector<std::string>;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes rangingFrame(const char* device) {
  ProtocolTOF packet;
  packet.deviceId = device;
  packet.a2a.tofs = {1, 2, 3, 4};
  return encodeTofFrame(packet);
}

Bytes adminFrame(IdBytes id) {
  AdminRecord info;
  info.idBytes = id;
  return encodeAdminFrame(info);
}

Bytes inertialFrame(int type, const char* device, std::vector<int> values = {}) {
  IMUData data;
  data.deviceId = device;
  data.values = std::move(values);
  return encodeImuFrame(type, data);
}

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
  EXPECT_TRUE(handler.events.empty());
  EXPECT_EQ(stats.framesCut, 0u);
  EXPECT_FALSE(stats.headRejected);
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
    const std::vector<int> values = {-(1 << (imuWidthForType(type) - 1)), 3, -2, 1000};
    pass(inertialFrame(type, "0A1BFF", values));
    ASSERT_EQ(handler.inertial.size(), 1u);
    EXPECT_EQ(handler.inertial.back().values, values) << "type " << type;
    EXPECT_EQ(handler.takeEvents(),
              (Events{"timer", "imu" + std::to_string(type) + " 0A1BFF", "done"}));
    handler.inertial.clear();
  }
}

class SplitFrame : public FramePass, public testing::WithParamInterface<std::size_t> {};

TEST_P(SplitFrame, WaitsForTheRestOfAFrameSplitOverTwoChunks) {
  const Bytes frame = adminFrame({0, 0, 7});
  const std::size_t split = GetParam();
  pass(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split)));
  EXPECT_EQ(handler.takeEvents(), (Events{"done"}));
  EXPECT_EQ(buffer.buffer().size(), split);

  pass(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end()));
  EXPECT_EQ(handler.takeEvents(), (Events{"timer", "admin 000007", "done"}));
  EXPECT_TRUE(buffer.buffer().empty());
}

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

INSTANTIATE_TEST_SUITE_P(Lengths, AddedLengthBytes,
                         testing::Values(LengthBytesCase{5, 0}, LengthBytesCase{0, 5},
                                         LengthBytesCase{2, 3}, LengthBytesCase{200, 100},
                                         LengthBytesCase{0, 0}));

class HeadCheck : public FramePass, public testing::WithParamInterface<std::uint8_t> {};

TEST_P(HeadCheck, ForeignFirstByteDropsTheWholeBufferSilently) {
  const auto stats = pass(join({Bytes{GetParam()}, rangingFrame("000001")}));
  EXPECT_TRUE(stats.headRejected);
  EXPECT_TRUE(handler.events.empty());
  EXPECT_TRUE(buffer.buffer().empty());

  // The next chunk starts afresh.
  pass(rangingFrame("000002"));
  EXPECT_EQ(handler.events, (Events{"timer", "tof 000002", "done"}));
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, HeadCheck, testing::Values(0, 8, 255));

TEST_F(FramePass, FramesWithoutADecoderOnlyArmTheTimer) {
  const auto stats =
      pass(join({encodeFrame(2, {1, 2}), encodeFrame(4, {}), encodeFrame(200, {1, 2, 3, 4}),
                 encodeFrame(0, {9}), adminFrame({0, 0, 5})}));
  EXPECT_EQ(handler.events,
            (Events{"timer", "timer", "timer", "timer", "timer", "admin 000005", "done"}));
  EXPECT_EQ(stats.framesCut, 5u);
  EXPECT_EQ(stats.undecodable, 0u);
}

class Leftover : public FramePass, public testing::WithParamInterface<Bytes> {};

TEST_P(Leftover, BytesBehindTheLastCompleteFrameStay) {
  pass(join({rangingFrame("000001"), GetParam()}));
  EXPECT_EQ(handler.takeEvents(), (Events{"timer", "tof 000001", "done"}));
  EXPECT_EQ(buffer.buffer(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Tails, Leftover,
                         testing::Values(Bytes{1}, Bytes{1, 40}, Bytes{1, 40, 0},
                                         Bytes{3, 0, 59, 1, 2}));

TEST_F(FramePass, LeftoverHeaderBytesCompleteWithTheNextChunk) {
  const Bytes frame = inertialFrame(6, "000004", {5});
  pass(join({rangingFrame("000001"), Bytes(frame.begin(), frame.begin() + 2)}));
  handler.takeEvents();
  pass(Bytes(frame.begin() + 2, frame.end()));
  EXPECT_EQ(handler.events, (Events{"timer", "imu6 000004", "done"}));
  EXPECT_EQ(handler.inertial.at(0).values, (std::vector<int>{5}));
}

struct MalformedCase {
  const char* name;
  Bytes frame;
  const char* line;
};

Bytes rangingWithCountsPastItsEnd() {
  Bytes frame = rangingFrame("000001");
  frame[23] = 1;                                  // one group ...
  frame.insert(frame.end(), {2, 5, 1, 1, 1, 0});  // ... promising 5 tags of 8 bytes, holding 4
  frame[1] = static_cast<std::uint8_t>(frame.size() - 3);
  return frame;
}

class MalformedFrame : public FramePass, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFrame, IsConsumedWithOneLineAndItsNeighboursStillGoOut) {
  const auto& c = GetParam();
  const auto stats =
      pass(join({inertialFrame(7, "0000AA"), c.frame, inertialFrame(7, "0000BB"), Bytes{5, 9}}));
  EXPECT_EQ(handler.events,
            (Events{"timer", "imu7 0000AA", "timer", "timer", "imu7 0000BB", "done"}));
  EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{c.line}));
  EXPECT_EQ(stats.framesCut, 3u);
  EXPECT_EQ(stats.undecodable, 1u);
  EXPECT_EQ(buffer.buffer(), (Bytes{5, 9}));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedFrame,
    testing::Values(MalformedCase{"ranging_short", encodeFrame(1, Bytes(17, 0)),
                                  "undecodable frame: type 1, length 20"},
                    MalformedCase{"ranging_header_only", encodeFrame(1, {}),
                                  "undecodable frame: type 1, length 3"},
                    MalformedCase{"ranging_counts_past_end", rangingWithCountsPastItsEnd(),
                                  "undecodable frame: type 1, length 30"},
                    MalformedCase{"admin_short", encodeFrame(3, Bytes(58, 0)),
                                  "undecodable frame: type 3, length 61"},
                    MalformedCase{"accelerometer_short", encodeFrame(5, Bytes(5, 0)),
                                  "undecodable frame: type 5, length 8"},
                    MalformedCase{"gyroscope_header_only", encodeFrame(6, {}),
                                  "undecodable frame: type 6, length 3"},
                    MalformedCase{"magnetometer_short", encodeFrame(7, Bytes(1, 0)),
                                  "undecodable frame: type 7, length 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramePass, GarbageFrameBehindAGoodOneIsSkippedByItsLength) {
  // Type 9 carries bytes that look like frame heads; they must not be taken for frames.
  pass(join({rangingFrame("000001"), encodeFrame(9, {1, 0, 0, 3, 0, 0}), adminFrame({0, 0, 2})}));
  EXPECT_EQ(handler.events,
            (Events{"timer", "tof 000001", "timer", "timer", "admin 000002", "done"}));
}

// A pass run in parts over a chunk's pieces makes the same calls, the same lines and leaves the
// same tail as one pass over the whole chunk, wherever the pieces end: also when a part starts on
// a frame whose type would fail the head check (0 and 9 here, skipped by their lengths).
TEST(FramePassParts, AnySplitIntoPiecesActsLikeOnePass) {
  // An admin frame too short to decode first, then frames of every kind, then a cut frame.
  const Bytes withTail =
      join({encodeFrame(3, {}), rangingFrame("000001"), encodeFrame(9, {1, 0, 0}),
            encodeFrame(0, {}), adminFrame({0, 0, 2}), encodeFrame(5, Bytes(5, 0)),
            inertialFrame(6, "000003", {4, -4}), Bytes{1, 30, 0, 7}});
  DataBufferManager whole;
  RecordingHandler wholeHandler;
  CapturedDiagnostics wholeLines;
  whole.appendData(withTail);
  runFramePass(whole, wholeHandler, wholeLines);
  ASSERT_EQ(wholeLines.lines().size(), 2u);

  for (std::size_t piece = 1; piece <= withTail.size(); ++piece) {
    DataBufferManager buffer;
    RecordingHandler handler;
    CapturedDiagnostics lines;
    for (std::size_t at = 0; at < withTail.size(); at += piece) {
      const std::size_t n = std::min(piece, withTail.size() - at);
      buffer.appendData(ByteView(withTail).subspan(at, n));
      const auto stats =
          runFramePass(buffer, handler, lines, FramePassPart{at == 0, at + n == withTail.size()});
      EXPECT_FALSE(stats.headRejected);
    }
    EXPECT_EQ(handler.events, wholeHandler.events) << "piece " << piece;
    EXPECT_EQ(lines.lines(), wholeLines.lines()) << "piece " << piece;
    EXPECT_EQ(buffer.buffer(), whole.buffer()) << "piece " << piece;
  }
  EXPECT_EQ(whole.buffer(), (Bytes{1, 30, 0, 7}));
}

TEST(FramePassParts, OnlyTheFirstPartChecksTheHead) {
  DataBufferManager buffer;
  RecordingHandler handler;
  CapturedDiagnostics lines;
  buffer.appendData(join({encodeFrame(9, {}), rangingFrame("000001")}));
  EXPECT_TRUE(runFramePass(buffer, handler, lines, FramePassPart{true, false}).headRejected);
  EXPECT_TRUE(buffer.buffer().empty());
  buffer.appendData(join({encodeFrame(9, {}), rangingFrame("000001")}));
  EXPECT_FALSE(runFramePass(buffer, handler, lines, FramePassPart{false, true}).headRejected);
  EXPECT_EQ(handler.events, (Events{"timer", "timer", "tof 000001", "done"}));
}

}  // namespace
}  // namespace velk
