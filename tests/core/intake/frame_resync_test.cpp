// What a pass does where the bytes stop making frames: it skips only up to the next frame start,
// says so in one line, and never hands on a frame that does not fit its type's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/intake/frame_pass.h"
#include "core/intake/recording_handler.h"
#include "core/intake/test_frames.h"
#include "core/protocol/encoders.h"

namespace velk {
namespace {

using namespace testing_support;
using Lines = std::vector<std::string>;
using Texts = std::vector<std::string>;

// A small deterministic generator, so that contents are varied but the same on every run.
class Draws {
 public:
  int below(int bound) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(bound));
  }

 private:
  std::uint64_t state_ = 42;
};

// A ranging frame as anchors send them: one group of four values per tag, maybe an impact.
Bytes anchorFrame(Draws& draws, std::uint8_t anchor, int tags, bool impact) {
  TofFrameLayout layout;
  layout.deviceId = {0x00, 0x63, anchor};
  layout.cycleId = static_cast<std::uint16_t>(300 + draws.below(50));
  layout.peerId = {0x00, 0x63, static_cast<std::uint8_t>(anchor + 1)};
  layout.a2aSignal = static_cast<std::uint8_t>(draws.below(256));
  for (auto& tof : layout.a2aTofs) tof = static_cast<std::uint16_t>(2000 + draws.below(9000));
  TofGroupLayout group;
  group.valuesPerTag = 4;
  for (int tag = 0; tag < tags; ++tag) {
    TofEntryLayout entry;
    entry.tagId = {0x00, 0x63, static_cast<std::uint8_t>(0x2A + tag)};
    entry.signal = static_cast<std::uint8_t>(draws.below(256));
    for (int value = 0; value < 4; ++value) {
      entry.tofs.push_back(static_cast<std::uint16_t>(1000 + draws.below(12000)));
    }
    group.entries.push_back(std::move(entry));
  }
  layout.groups.push_back(std::move(group));
  if (impact) layout.impacts.push_back({{0x00, 0x63, 0x2A}, 177, 207});
  return encodeTofFrame(layout);
}

Bytes imuFrame(Draws& draws, int type, const char* device) {
  const int half = 1 << (imuWidthForType(type) - 1);
  std::vector<int> values(48);
  for (int& value : values) value = draws.below(2 * half) - half;
  return inertialFrame(type, device, values);
}

Bytes deviceFrame(Draws& draws, std::uint8_t low, int hwId) {
  AdminRecord info;
  info.idBytes = {0x00, 0x63, low};
  info.cycleId = 300 + draws.below(50);
  info.fwMajor = 2;
  info.fwMinor = 15;
  info.hwId = hwId;
  info.cycle.seat = draws.below(16);
  info.uwb.txPow = draws.below(256);
  info.sensorsData.vBat = draws.below(256);
  return encodeAdminFrame(info);
}

// Types 2 and 4 carry nothing the system reads.
Bytes filler(std::uint8_t type, std::size_t length) {
  Bytes payload(length);
  for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<std::uint8_t>(0xA0 + i);
  return encodeFrame(type, payload);
}

// Frames of every type, as a device stream might carry them.
std::vector<Bytes> smallStreamFrames() {
  Draws draws;
  TofFrameLayout twoGroups;
  twoGroups.deviceId = {0x00, 0x63, 0x07};
  twoGroups.groups = {{2, {{{0, 0x63, 0x2A}, 0x11, {900, 901}}}},
                      {1, {{{0, 0x63, 0x2B}, 0x22, {902}}, {{0, 0x63, 0x2C}, 0x33, {903}}}}};
  RangingPacket noGroups;
  noGroups.deviceId = "006308";
  noGroups.peerRanging.tofs = {11, 12, 13, 14};
  return {deviceFrame(draws, 0x01, 71),
          anchorFrame(draws, 0x01, 3, true),
          imuFrame(draws, 5, "00632A"),
          imuFrame(draws, 6, "00632A"),
          imuFrame(draws, 7, "00632A"),
          anchorFrame(draws, 0x02, 3, false),
          filler(2, 12),
          encodeTofFrame(twoGroups),
          deviceFrame(draws, 0x2A, 119),
          filler(4, 20),
          encodeTofFrame(noGroups),
          anchorFrame(draws, 0x03, 2, true)};
}

struct Outcome {
  Texts frames;
  Lines lines;
  Bytes tail;
};

Outcome runInChunks(const Bytes& stream, std::size_t chunk) {
  DataBufferManager buffer;
  RecordingHandler handler;
  CapturedDiagnostics diagnostics;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    buffer.appendData(ByteView(stream).subspan(at, std::min(chunk, stream.size() - at)));
    runFramePass(buffer, handler, diagnostics);
  }
  // The stream ends here, as a capture does.
  runFramePass(buffer, handler, diagnostics, FramePassPart{true, true, true});
  return {handler.frames, diagnostics.lines(), buffer.buffer()};
}

Outcome runWhole(const Bytes& stream) {
  return runInChunks(stream, std::max<std::size_t>(stream.size(), 1));
}

std::string skipLine(std::size_t bytes) {
  return "resync: skipped " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         " to the next frame start";
}

// One byte deleted, inserted or inverted at every offset of the stream: the frames the damage does
// not touch all go out as they were, the touched one never goes out damaged in its layout, and
// nothing else goes out. Closing frames follow, since a frame found by skipping goes out only once
// the frames behind it show it, and something that only looks like a long frame start is told
// from one only when its end is there.
enum class Damage { Deleted, Inserted, Inverted };

class DamagedByte : public testing::TestWithParam<Damage> {};

TEST_P(DamagedByte, CostsAtMostTheFrameItTouches) {
  const Damage damage = GetParam();
  const bool deleted = damage == Damage::Deleted;
  const bool shifted = damage != Damage::Inverted;
  const std::vector<Bytes> frames = smallStreamFrames();
  Bytes stream;
  std::vector<std::size_t> owner;  // the frame each byte belongs to
  for (std::size_t k = 0; k < frames.size(); ++k) {
    stream.insert(stream.end(), frames[k].begin(), frames[k].end());
    owner.insert(owner.end(), frames[k].size(), k);
  }
  const Bytes closingFrame = adminFrame({0, 0x63, 0xFF});
  Bytes closing;
  for (int copy = 0; copy < 30; ++copy) closing = join({closing, closingFrame});
  const Outcome clean = runWhole(join({stream, closing}));
  ASSERT_EQ(clean.frames.size(), frames.size() + 30);
  ASSERT_TRUE(clean.lines.empty());
  const Texts expected(clean.frames.begin(), clean.frames.begin() + frames.size());
  const std::string closingText = clean.frames.back();

  std::vector<std::size_t> starts = {0};
  for (const auto& frame : frames) starts.push_back(starts.back() + frame.size());

  for (std::size_t at = 0; at < stream.size(); ++at) {
    Bytes damaged = stream;
    if (deleted) {
      damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (damage == Damage::Inserted) {
      // Before the byte at `at`, so inside the frame that holds it; varied values.
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at),
                     static_cast<std::uint8_t>(at * 37 + 11));
    } else {
      damaged[at] = static_cast<std::uint8_t>(~damaged[at]);
    }
    Outcome outcome = runWhole(join({damaged, closing}));
    const std::size_t touched = owner[at];
    const std::string where = "byte " + std::to_string(at) + " of frame " +
                              std::to_string(touched) +
                              (deleted   ? " deleted"
                               : shifted ? " inserted before"
                                         : " inverted");
    // Whatever happens, the stream is found again: the closing frames go out.
    ASSERT_GE(outcome.frames.size(), 25u) << where;
    EXPECT_EQ(Texts(outcome.frames.end() - 25, outcome.frames.end()), Texts(25, closingText))
        << where;
    while (!outcome.frames.empty() && outcome.frames.back() == closingText) {
      outcome.frames.pop_back();
    }
    if (at < starts[touched] + 3) {
      // A damaged head (type or length) is not always told from a whole frame: a lost type byte
      // behind a byte that is itself a frame type reads as a frame of that type, and a damaged
      // length can end where a frame happens to start. Nothing decisive is said here; the
      // measurement over simulated streams (bench/bad_byte.py) shows what it costs.
      continue;
    }
    Texts withoutTouched = expected;
    withoutTouched.erase(withoutTouched.begin() + static_cast<std::ptrdiff_t>(touched));
    // A frame that carries nothing (types 2 and 4) is never taken for a frame start found by
    // skipping: one directly behind the touched frame is skipped with it, which loses nothing.
    Texts withoutTouchedOrEmpty = withoutTouched;
    while (touched < withoutTouchedOrEmpty.size() &&
           withoutTouchedOrEmpty[touched] == "no decoder") {
      withoutTouchedOrEmpty.erase(withoutTouchedOrEmpty.begin() +
                                  static_cast<std::ptrdiff_t>(touched));
    }
    if (outcome.frames == withoutTouched || outcome.frames == withoutTouchedOrEmpty) {
      // The touched frame was skipped, and said so.
      ASSERT_EQ(outcome.lines.size(), 1u) << where;
      EXPECT_EQ(outcome.lines[0].rfind("resync: skipped ", 0), 0u) << where;
      continue;
    }
    // Only a changed value inside a frame that still fits can go out: the stream has no
    // checksum to tell it. A lost or gained byte shifts what follows, which the next header shows.
    ASSERT_FALSE(shifted) << where << ": " << testing::PrintToString(outcome.frames);
    ASSERT_EQ(outcome.frames.size(), expected.size()) << where;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      if (k != touched) {
        EXPECT_EQ(outcome.frames[k], expected[k]) << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedByte,
                         testing::Values(Damage::Deleted, Damage::Inserted, Damage::Inverted),
                         [](const auto& info) {
                           switch (info.param) {
                             case Damage::Deleted:
                               return "Deleted";
                             case Damage::Inserted:
                               return "Inserted";
                             default:
                               return "Inverted";
                           }
                         });

// Cases that chunks of any size, down to single bytes, must give exactly as one chunk does.
struct ResyncCase {
  const char* name;
  Bytes stream;
  Texts frames;  // device ids of what goes out, in order
  Lines lines;
};

Texts idsOf(const Texts& frames) {
  Texts ids;
  for (const auto& frame : frames)
    ids.push_back(frame.substr(0, frame.find(' ', frame.find(' ') + 1)));
  return ids;
}

class Resync : public testing::TestWithParam<ResyncCase> {};

TEST_P(Resync, SkipsOnlyToTheNextFrameStartInChunksOfAnySize) {
  const auto& c = GetParam();
  const Outcome whole = runWhole(c.stream);
  EXPECT_EQ(idsOf(whole.frames), c.frames);
  EXPECT_EQ(whole.lines, c.lines);
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u}) {
    const Outcome chunked = runInChunks(c.stream, chunk);
    EXPECT_EQ(chunked.frames, whole.frames) << "chunks of " << chunk;
    EXPECT_EQ(chunked.lines, whole.lines) << "chunks of " << chunk;
    EXPECT_EQ(chunked.tail, whole.tail) << "chunks of " << chunk;
  }
}

const Bytes kA = inertialFrame(7, "0000AA", {1, 2, 3});
const Bytes kB = adminFrame({0, 0, 0xBB});
const Bytes kC = rangingFrame("0000CC");
const Bytes kD = inertialFrame(5, "0000DD", {-4});

Bytes rangingWithCountsPastItsEnd() {
  Bytes frame = rangingFrame("000001");
  frame[23] = 1;                                  // one group ...
  frame.insert(frame.end(), {2, 5, 1, 1, 1, 0});  // ... promising 5 tags of 8 bytes, holding 4
  frame[1] = static_cast<std::uint8_t>(frame.size() - 3);
  return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Resync,
    testing::Values(
        ResyncCase{"garbage_at_the_head",
                   join({Bytes{0xEE, 0, 0x55, 9, 200}, kA, kB, kC, kD}),
                   {"imu7 0000AA", "admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {skipLine(5)}},
        // Frame types with lengths too short for their layouts.
        ResyncCase{"garbage_at_the_head_holding_frame_types",
                   join({Bytes{0, 1, 0, 5, 0, 7, 0, 6, 0}, kA, kB, kC, kD}),
                   {"imu7 0000AA", "admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {skipLine(9)}},
        // A type-2 frame that fits, but what follows it is no header: not taken for a frame.
        ResyncCase{"false_start",
                   join({kA, Bytes{0xF0, 2, 5, 0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xEE}, kB, kC, kD}),
                   {"imu7 0000AA", "admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {skipLine(10)}},
        // The same with a header behind it that fits, but a header that is cut short.
        ResyncCase{"false_start_followed_by_a_header",
                   join({Bytes{0xF0, 4, 1, 0, 9, 3, 0, 59, 0xEE}, kB, kC, kD}),
                   {"admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {skipLine(9)}},
        ResyncCase{"admin_length_too_short",
                   join({kA, encodeFrame(3, Bytes(40, 0x11)), kB, kC, kD}),
                   {"imu7 0000AA", "admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {skipLine(43)}},
        // More samples than 16 periods hold is a frame like any other.
        ResyncCase{"inertial_49_samples",
                   join({kA, encodeFrame(6, Bytes(6 + 117, 0x11)), kB, kC, kD}),
                   {"imu7 0000AA", "imu6 111111", "admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {}},
        ResyncCase{"ranging_counts_past_its_end",
                   join({kA, rangingWithCountsPastItsEnd(), kB, kC, kD}),
                   {"imu7 0000AA", "admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {skipLine(30)}},
        ResyncCase{"ranging_too_short",
                   join({kA, encodeFrame(1, Bytes(17, 0)), kB, kC, kD}),
                   {"imu7 0000AA", "admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {skipLine(20)}},
        ResyncCase{"inertial_too_short",
                   join({kA, encodeFrame(5, Bytes(5, 0)), kB, kC, kD}),
                   {"imu7 0000AA", "admin 0000BB", "tof 0000CC", "imu5 0000DD"},
                   {skipLine(8)}},
        // A foreign type is not skipped by its length: the frame heads it holds are looked at.
        ResyncCase{"foreign_type_holding_frame_heads",
                   join({kC, encodeFrame(9, {1, 0, 0, 3, 0, 0}), kB, kA, kD}),
                   {"tof 0000CC", "admin 0000BB", "imu7 0000AA", "imu5 0000DD"},
                   {skipLine(9)}},
        // The next frame's head is damaged: the frame before it still goes out.
        ResyncCase{"damaged_head_behind_a_good_frame",
                   join({kA, kB, Bytes{0xFE}, Bytes(kC.begin() + 1, kC.end()), kD, kA, kC}),
                   {"imu7 0000AA", "admin 0000BB", "imu5 0000DD", "imu7 0000AA", "tof 0000CC"},
                   {skipLine(24)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResyncWaits, ForAFrameStartThatCannotBeToldYetAndLosesNothing) {
  DataBufferManager buffer;
  RecordingHandler handler;
  CapturedDiagnostics diagnostics;
  // 4, 255, 255 could start a 513-byte frame: until its end is there, nothing behind it goes out.
  buffer.appendData(join({Bytes{0xEE, 4, 255, 255}, kA, kB}));
  runFramePass(buffer, handler, diagnostics);
  EXPECT_TRUE(handler.frames.empty());
  EXPECT_GE(buffer.buffer().size(), 3 + kA.size() + kB.size());  // all of it kept
  for (int more = 0; more < 16; ++more) {
    buffer.appendData(join({kC, kA}));
    runFramePass(buffer, handler, diagnostics);
    ASSERT_LT(buffer.buffer().size(), 5u * 513 + 3);
  }
  // No frame fitted behind its end, so it was no frame; everything behind it went out.
  ASSERT_GE(handler.frames.size(), 30u);
  EXPECT_EQ(idsOf(Texts(handler.frames.begin(), handler.frames.begin() + 4)),
            (Texts{"imu7 0000AA", "admin 0000BB", "tof 0000CC", "imu7 0000AA"}));
  EXPECT_EQ(diagnostics.lines(), (Lines{skipLine(4)}));
}

TEST(ResyncWaits, NeverHoldsMoreThanAFrameWhatever) {
  Draws draws;
  DataBufferManager buffer;
  RecordingHandler handler;
  CapturedDiagnostics diagnostics;
  std::size_t skipped = 0;
  for (int chunk = 0; chunk < 200; ++chunk) {
    Bytes bytes(1 + draws.below(700));
    // Mostly frame types and small numbers, which look like frame starts most often.
    for (auto& byte : bytes)
      byte = static_cast<std::uint8_t>(draws.below(3) ? draws.below(8) : draws.below(256));
    buffer.appendData(bytes);
    skipped += runFramePass(buffer, handler, diagnostics).bytesSkipped;
    ASSERT_LT(buffer.buffer().size(), 5u * 513 + 3);
  }
  EXPECT_GT(skipped, 0u);
}

TEST(ResyncReports, ALongRunOfGarbageAsItGoes) {
  const Outcome outcome = runInChunks(join({Bytes(40000, 0xEE), kA, kB, kC}), 512);
  EXPECT_EQ(outcome.lines,
            (Lines{"resync: skipped 16384 bytes, no frame start found yet",
                   "resync: skipped 16384 bytes, no frame start found yet", skipLine(7232)}));
  EXPECT_EQ(idsOf(outcome.frames), (Texts{"imu7 0000AA", "admin 0000BB", "tof 0000CC"}));
}

TEST(ResyncReports, NothingOnAClosedPortsLeftovers) {
  DataBufferManager buffer;
  RecordingHandler handler;
  CapturedDiagnostics diagnostics;
  buffer.appendData(Bytes{0xEE, 0xEE, 4, 9});
  runFramePass(buffer, handler, diagnostics);
  buffer.emptyBuffer();  // the port closes; the next stream starts afresh
  buffer.appendData(join({kA, kB}));
  runFramePass(buffer, handler, diagnostics);
  EXPECT_EQ(idsOf(handler.frames), (Texts{"imu7 0000AA", "admin 0000BB"}));
  EXPECT_TRUE(diagnostics.lines().empty());
}

// A pass run in parts over a chunk's pieces makes the same calls, the same lines and leaves the
// same tail as one pass over the whole chunk, wherever the pieces end, also while skipping. The
// faults are two good frames apart: a frame found by skipping must be followed by one that fits.
TEST(FramePassParts, AnySplitIntoPiecesActsLikeOnePass) {
  const Bytes withTail = join({Bytes{0xEE, 0, 0x55, 9, 200},
                               kA,
                               kC,
                               kB,
                               encodeFrame(3, {}),
                               kA,
                               kC,
                               kD,
                               encodeFrame(9, {1, 0, 0}),
                               kB,
                               kA,
                               kC,
                               Bytes{0xF0, 2, 5, 0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xEE},
                               kD,
                               kA,
                               kC,
                               Bytes(kB.begin(), kB.end() - 1),
                               kA,
                               kC,
                               kD,
                               kA,
                               Bytes{1, 30, 0, 7}});
  DataBufferManager whole;
  RecordingHandler wholeHandler;
  CapturedDiagnostics wholeLines;
  whole.appendData(withTail);
  runFramePass(whole, wholeHandler, wholeLines);
  EXPECT_EQ(wholeLines.lines(),
            (Lines{skipLine(5), skipLine(3), skipLine(6), skipLine(10), skipLine(61)}));
  EXPECT_EQ(idsOf(wholeHandler.frames),
            (Texts{"imu7 0000AA", "tof 0000CC", "admin 0000BB", "imu7 0000AA", "tof 0000CC",
                   "imu5 0000DD", "admin 0000BB", "imu7 0000AA", "tof 0000CC", "imu5 0000DD",
                   "imu7 0000AA", "tof 0000CC", "imu7 0000AA", "tof 0000CC", "imu5 0000DD",
                   "imu7 0000AA"}));

  for (std::size_t piece = 1; piece <= withTail.size(); ++piece) {
    DataBufferManager buffer;
    RecordingHandler handler;
    CapturedDiagnostics lines;
    for (std::size_t at = 0; at < withTail.size(); at += piece) {
      const std::size_t n = std::min(piece, withTail.size() - at);
      buffer.appendData(ByteView(withTail).subspan(at, n));
      runFramePass(buffer, handler, lines, FramePassPart{at == 0, at + n == withTail.size()});
    }
    EXPECT_EQ(handler.events, wholeHandler.events) << "piece " << piece;
    EXPECT_EQ(lines.lines(), wholeLines.lines()) << "piece " << piece;
    EXPECT_EQ(buffer.buffer(), whole.buffer()) << "piece " << piece;
  }
  EXPECT_EQ(whole.buffer(), (Bytes{1, 30, 0, 7}));
}

}  // namespace
}  // namespace velk
