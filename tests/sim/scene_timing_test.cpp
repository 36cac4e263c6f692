// The scene's clock: when each frame is delivered, how the stream is cut, how cycle ids run.
#include <gtest/gtest.h>

#include <sstream>

#include "core/protocol/decoders.h"
#include "sim/scene_stream.h"
#include "sim/truth_json.h"
#include "sim_test_support.h"

namespace velk::sim {
namespace {

using std::chrono::microseconds;
using testing::CutFrame;
using testing::cutFrames;
using testing::drain;

// One clock layout to test: cycle length in milliseconds, anchors (at most 16, since anchor k is
// matched to period k) and tags, where zero is allowed.
struct TimingCase {
  int cycleMs;
  int anchors;
  int tags;
};

TEST(SceneTiming, RangingPacketKArrivesAtPeriodKAndTheRestAtTheCycleStart) {
  // 81 ms: periods of 5062.5 us, so the rounding of period times shows.
  for (const TimingCase c : {TimingCase{80, 6, 3}, TimingCase{81, 16, 1}, TimingCase{16, 3, 0}}) {
    SCOPED_TRACE(std::to_string(c.cycleMs) + " ms, " + std::to_string(c.anchors) + " anchors");
    SceneConfig config;
    config.cycleMs = c.cycleMs;
    config.anchorCount = c.anchors;
    config.tagCount = c.tags;
    // Cycles 0, 3 and 6 of the seven carry the extra frames at their start, so cycles with and
    // without them are both covered.
    config.adminEveryCycles = 3;
    SceneStream stream(config, 7);
    const auto chunks = drain(stream);
    const auto frames = cutFrames(chunks);
    const auto truth = stream.takeTruth();
    ASSERT_EQ(truth.size(), 7u);

    // Runs on through all cycles without a reset, so a missing or extra frame in one cycle shifts
    // the checks that follow, and the total is compared at the end.
    std::size_t at = 0;
    for (const CycleTruth& cycle : truth) {
      const std::int64_t start =
          (cycle.index * 16) * static_cast<std::int64_t>(c.cycleMs) * 1000 / 16;
      for (int p = 0; p < 16; ++p) {
        // The product is formed before the division, so rounding down never adds up over periods.
        // At 81 ms period 1 is 81000 / 16 = 5062 us and period 2 is exactly 10125 us, not 2 * 5062
        // = 10124.
        EXPECT_EQ(cycle.periodTimes[static_cast<std::size_t>(p)].count(),
                  (cycle.index * 16 + p) * c.cycleMs * 1000 / 16);
      }
      // Three frames per tag in each cycle, plus one per anchor and one per tag in every third.
      // With 6 anchors and 3 tags that is 6 + 3 + 9 = 18 frames in cycle 0 and 9 in cycle 1; with
      // no tags, cycle 1 has none.
      const std::size_t startFrames =
          (cycle.index % 3 == 0 ? c.anchors + c.tags : 0) + 3 * static_cast<std::size_t>(c.tags);
      for (std::size_t i = 0; i < startFrames; ++i, ++at) {
        ASSERT_LT(at, frames.size());
        EXPECT_NE(frames[at].type(), 1);
        EXPECT_EQ(frames[at].firstByte.count(), start);
        EXPECT_EQ(frames[at].lastByte.count(), start);
      }
      for (int k = 0; k < c.anchors; ++k, ++at) {
        ASSERT_LT(at, frames.size());
        ASSERT_EQ(frames[at].type(), 1);
        EXPECT_EQ(frames[at].firstByte, cycle.periodTimes[static_cast<std::size_t>(k)]) << k;
        // Equal first and last times mean that a frame is delivered whole at its instant, even
        // where it is cut into several chunks.
        EXPECT_EQ(frames[at].lastByte, cycle.periodTimes[static_cast<std::size_t>(k)]) << k;
      }
    }
    EXPECT_EQ(at, frames.size());
  }
}

TEST(SceneTiming, ChunksAreSmallNonEmptyAndInTimeOrder) {
  SceneConfig config;
  config.tagCount = 32;  // ranging frames of several hundred bytes
  config.anchorCount = 16;
  SceneStream stream(config, 30);
  const auto chunks = drain(stream);
  ASSERT_FALSE(chunks.empty());
  bool fullChunk = false;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    ASSERT_FALSE(chunks[i].bytes.empty());
    ASSERT_LE(chunks[i].bytes.size(), kMaxChunkBytes);
    // Remembers whether the size limit was ever reached; without this the upper bound above could
    // hold merely because no frame was long enough to be cut.
    fullChunk = fullChunk || chunks[i].bytes.size() == kMaxChunkBytes;
    if (i > 0) {
      // Equal times are allowed, because the pieces of one long frame share its delivery time.
      ASSERT_GE(chunks[i].time, chunks[i - 1].time) << i;
    }
  }
  EXPECT_TRUE(fullChunk);
  EXPECT_EQ(chunks.front().time, microseconds(0));
  // The last chunk belongs to anchor 15 of cycle 29: 2320000 + 75000 = 2395000 us, with 80 ms
  // cycles and 5 ms periods.
  EXPECT_EQ(chunks.back().time, microseconds(29 * 80000 + 15 * 5000));
}

TEST(SceneTiming, CycleIdsCountUpAndWrapAt65536) {
  SceneConfig config;
  // Two ids below the wrap, so four cycles cover both sides of it.
  config.startCycleId = 65534;
  SceneStream stream(config, 4);
  const auto frames = cutFrames(drain(stream));
  std::vector<int> rangingCycles;
  std::vector<int> inertialCycles;
  for (const CutFrame& frame : frames) {
    if (frame.type() == 1) {
      const int id = tof_decoder::decodeData(frame.bytes).at(0).cycleId;
      // Repeats in a row are folded, as all anchors of a cycle send the same id. An id that came
      // back later would be listed again and fail the comparison.
      if (rangingCycles.empty() || rangingCycles.back() != id) rangingCycles.push_back(id);
    } else if (frame.type() == 5) {
      const int id = accelerometer_decoder::decodeData(frame.bytes, 18)->cycleId;
      if (inertialCycles.empty() || inertialCycles.back() != id) inertialCycles.push_back(id);
    }
  }
  const std::vector<int> expected = {65534, 65535, 0, 1};
  EXPECT_EQ(rangingCycles, expected);
  EXPECT_EQ(inertialCycles, expected);
  std::vector<int> truthCycles;
  for (const CycleTruth& cycle : stream.takeTruth()) truthCycles.push_back(cycle.cycleId);
  EXPECT_EQ(truthCycles, expected);
}

// Runs 60 cycles and returns the chunks with the truth document. Truth is collected after each
// chunk and written as the stream goes, and the document is closed once the stream has ended.
std::pair<std::vector<TimedChunk>, std::string> captureAndTruth(const SceneConfig& config) {
  SceneStream stream(config, 60);
  std::ostringstream json;
  TruthJsonWriter writer(json, stream.scene());
  std::vector<TimedChunk> chunks;
  while (auto chunk = stream.next()) {
    chunks.push_back(*chunk);
    for (const CycleTruth& cycle : stream.takeTruth()) writer.addCycle(cycle);
  }
  writer.finish();
  return {chunks, json.str()};
}

TEST(SceneStream, SameSeedSameBytesOtherSeedOtherBytes) {
  SceneConfig config;
  config.seed = 1234;
  // Both rates are above zero so that the comparison also covers the random choices they bring in.
  config.nlosRate = 0.05;
  config.dropRate = 0.05;
  const auto first = captureAndTruth(config);
  const auto again = captureAndTruth(config);
  EXPECT_EQ(first.first, again.first);
  EXPECT_EQ(first.second, again.second);

  config.seed = 1235;
  const auto other = captureAndTruth(config);
  EXPECT_NE(first.first, other.first);
  EXPECT_NE(first.second, other.second);
}

TEST(SceneStream, AnEndlessStreamKeepsGoingAndHandsOverItsTruthAsItGoes) {
  SceneConfig config;
  config.cycleMs = 16;
  // Without a cycle count the stream has no end, unlike a count of 0, which ends it at once.
  SceneStream stream(config);
  std::int64_t truthCycles = 0;
  Micros last{0};
  for (int i = 0; i < 20000; ++i) {
    auto chunk = stream.next();
    ASSERT_TRUE(chunk);
    last = chunk->time;
    truthCycles += static_cast<std::int64_t>(stream.takeTruth().size());
  }
  // 100 cycles of 16 ms: the clock has to move on, not just hand out chunks at one time.
  EXPECT_GT(last, microseconds(16000 * 100));
  // Truth taken piece by piece adds up to one entry per cycle begun, so none is lost or handed
  // over twice.
  EXPECT_EQ(truthCycles, stream.scene().nextCycleIndex());
  EXPECT_TRUE(stream.takeTruth().empty());
}

TEST(SceneStream, ZeroCyclesIsAnEmptyStream) {
  SceneStream stream(SceneConfig{}, 0);
  EXPECT_FALSE(stream.next());
  EXPECT_TRUE(stream.takeTruth().empty());
}

}  // namespace
}  // namespace velk::sim
