// Every frame the simulator sends, read back through the system's own decoders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/protocol/decoders.h"
#include "sim/scene.h"
#include "sim_test_support.h"

namespace velk::sim {
namespace {

using testing::CutFrame;
using testing::runScene;

// Decoded ranging packets with the cycle and period they were sent in.
struct SentPacket {
  // Points into the truth vector given to rangingPackets(), so that vector must outlive the
  // packets and not be resized.
  const CycleTruth* cycle;
  int period;  // = index of the sending anchor
  RangingPacket packet;
};

// Pairs each ranging frame with its cycle by counting: a changed cycle id moves on to the next
// truth entry and restarts the period. This needs the frames in sending order and at least one
// ranging frame in each cycle.
std::vector<SentPacket> rangingPackets(const std::vector<CutFrame>& frames,
                                       const std::vector<CycleTruth>& truth) {
  std::vector<SentPacket> packets;
  std::size_t cycle = 0;
  int period = 0;
  for (const CutFrame& frame : frames) {
    if (frame.type() != 1) continue;
    auto decoded = tof_decoder::decodeData(frame.bytes);
    EXPECT_FALSE(decoded.empty());
    if (decoded.empty()) continue;
    // The period is 0 only before the first packet, which has no predecessor to differ from.
    if (period > 0 && decoded.front().cycleId != truth[cycle].cycleId) {
      ++cycle;
      period = 0;
    }
    // The packet gets the period before it is incremented. at() throws if the frames hold more
    // cycles than the truth does.
    packets.push_back({&truth.at(cycle), period++, decoded.front()});
  }
  return packets;
}

// The truth holds only the tag's floor position for each period, so its height is taken from the
// scene to get a distance in space.
double tagDistance(const Scene& scene, int anchor, const TagCycleTruth& tag, int tagIndex,
                   int period) {
  const Vec2 at = tag.room[static_cast<std::size_t>(period)];
  return distance(scene.anchors()[static_cast<std::size_t>(anchor)].position,
                  {at.x, at.y, scene.tags()[static_cast<std::size_t>(tagIndex)].heightMm});
}

SceneConfig exactScene() {
  SceneConfig config;
  // Without noise each expected value can be computed exactly, so the test compares with equality
  // and no tolerance.
  config.noiseMm = 0.0;
  config.anchorHeightSpreadMm = 800.0;  // distances are measured in space, not on the floor plan
  config.tagHeightMm = 1400.0;
  config.impactRate = 0.2;
  config.seed = 11;
  return config;
}

TEST(SceneFrames, RangingPacketsReportTheTrueDistancesOfTheirCycle) {
  const SceneConfig config = exactScene();
  const Scene scene(config);
  std::vector<CutFrame> frames;
  const auto truth = runScene(config, 40, &frames);
  const auto packets = rangingPackets(frames, truth);
  // Forty cycles, with one packet from each of the six default anchors.
  ASSERT_EQ(packets.size(), 40u * 6u);

  std::size_t impacts = 0;
  for (const SentPacket& sent : packets) {
    const RangingPacket& p = sent.packet;
    const int k = sent.period;
    const auto& anchors = scene.anchors();
    SCOPED_TRACE("cycle " + std::to_string(sent.cycle->index) + " period " + std::to_string(k));
    EXPECT_EQ(p.deviceId, anchors[static_cast<std::size_t>(k)].idText);
    EXPECT_EQ(p.cycleId, sent.cycle->cycleId);

    // The offset runs from 1 to 5 and so never selects the sender itself. For anchor 4 in cycle 3
    // it is (4 + 1 + 3) % 6 = 2.
    const int peer = static_cast<int>((k + 1 + sent.cycle->index % 5) % 6);
    EXPECT_EQ(p.peerRanging.peerId, anchors[static_cast<std::size_t>(peer)].idText);
    const int peerRanging =
        rangingValue(distance(anchors[static_cast<std::size_t>(k)].position,
                              anchors[static_cast<std::size_t>(peer)].position));
    // Anchors do not move within a cycle, so all four values of the pair are equal.
    EXPECT_EQ(p.peerRanging.tofs,
              (std::vector<int>{peerRanging, peerRanging, peerRanging, peerRanging}));

    ASSERT_EQ(p.groupCount, 1);
    ASSERT_EQ(p.tagLists.size(), 1u);
    EXPECT_EQ(p.tagLists[0].valuesPerTag, 4);
    const auto& entries = p.tagLists[0].tofTags;
    ASSERT_EQ(entries.size(), 3u);
    for (int t = 0; t < 3; ++t) {
      const TagCycleTruth& tag = sent.cycle->tags[static_cast<std::size_t>(t)];
      const TofTag& entry = entries[static_cast<std::size_t>(t)];
      EXPECT_EQ(entry.tagId, tag.tagId);
      std::vector<int> expected;
      // The four values belong to these fixed periods of the cycle, whichever period the anchor
      // sends in. As the tag moves, each has its own distance.
      for (int period : {0, 1, 7, 8}) {
        expected.push_back(rangingValue(tagDistance(scene, k, tag, t, period)));
      }
      EXPECT_EQ(entry.tofs, expected);
    }

    std::vector<TagImpact> expectedImpacts;
    for (const ImpactTruth& impact : sent.cycle->impacts) {
      if (impact.period == k) {
        EXPECT_EQ(impact.anchorId, p.deviceId);
        expectedImpacts.push_back({impact.tagId, impact.hco, impact.mby});
      }
    }
    // Compared for every packet, including those without impacts, so an impact sent in the wrong
    // period fails in both places.
    EXPECT_EQ(p.impacts, expectedImpacts);
    impacts += expectedImpacts.size();
  }
  // Without a lower bound the comparisons above could all have been between empty lists.
  EXPECT_GT(impacts, 20u);  // at a rate of 0.2 over 240 packets
}

TEST(SceneFrames, EveryOrderedAnchorPairIsRangedOncePerRotation) {
  for (int anchorCount : {2, 4, 6, 16}) {
    SceneConfig config;
    config.anchorCount = anchorCount;
    config.tagCount = 1;
    std::vector<CutFrame> frames;
    // Each anchor has one peer per cycle and anchorCount - 1 possible peers, so this many cycles
    // make one full rotation.
    const auto truth = runScene(config, anchorCount - 1, &frames);
    std::multiset<std::pair<std::string, std::string>> pairs;
    for (const SentPacket& sent : rangingPackets(frames, truth)) {
      ASSERT_TRUE(sent.packet.peerRanging.peerId);
      EXPECT_NE(*sent.packet.peerRanging.peerId, sent.packet.deviceId);
      pairs.insert({sent.packet.deviceId, *sent.packet.peerRanging.peerId});
    }
    std::set<std::pair<std::string, std::string>> distinct(pairs.begin(), pairs.end());
    // The multiset keeps repeated pairs and the set does not, so equal sizes mean that no pair
    // came twice.
    EXPECT_EQ(distinct.size(), pairs.size()) << anchorCount << " anchors";
    // Direction counts: six anchors give 6 * 5 = 30 ordered pairs, and two give 2 in a single
    // cycle.
    EXPECT_EQ(pairs.size(), static_cast<std::size_t>(anchorCount * (anchorCount - 1)));
  }
}

struct ErrorStats {
  std::size_t values = 0;
  std::size_t entries = 0;
  std::vector<double> errorsMm;  // measured minus true
};

// Builds its own Scene beside the one that is run; the same configuration yields the same anchors
// and heights, so the true distances fit the frames.
ErrorStats tagErrors(const SceneConfig& config, std::int64_t cycles) {
  const Scene scene(config);
  std::vector<CutFrame> frames;
  const auto truth = runScene(config, cycles, &frames);
  ErrorStats stats;
  for (const SentPacket& sent : rangingPackets(frames, truth)) {
    for (const TofTag& entry : sent.packet.tagLists.at(0).tofTags) {
      ++stats.entries;
      // The index comes from the id because dropped entries shift the positions in the list:
      // B70002 gives '2' - '1' = 1. Reading one digit works for up to nine tags.
      const int t = entry.tagId->back() - '1';
      const auto& tag = sent.cycle->tags[static_cast<std::size_t>(t)];
      for (std::size_t i = 0; i < 4; ++i) {
        const double truthMm = tagDistance(scene, sent.period, tag, t, std::array{0, 1, 7, 8}[i]);
        stats.errorsMm.push_back(entry.tofs[i] * kMmPerRangingUnit - truthMm);
        ++stats.values;
      }
    }
  }
  return stats;
}

TEST(SceneFrames, NoiseHasTheConfiguredSpread) {
  SceneConfig config;  // default noise: 20 mm
  // 150 cycles of 6 anchors, 3 tags and 4 values give 10800 errors, so the mean of 20 mm noise
  // strays by only about 0.2 mm.
  const ErrorStats stats = tagErrors(config, 150);
  double sum = 0.0;
  double squares = 0.0;
  for (double e : stats.errorsMm) {
    sum += e;
    squares += e * e;
  }
  const double n = static_cast<double>(stats.errorsMm.size());
  EXPECT_NEAR(sum / n, 0.0, 1.5);
  // Quantisation to 4.617 mm adds a little (4.617 / sqrt(12) = 1.3 mm).
  EXPECT_NEAR(std::sqrt(squares / n), 20.0, 1.5);
}

TEST(SceneFrames, OutliersReadLongAtTheConfiguredRate) {
  SceneConfig config;
  config.nlosRate = 0.1;
  config.nlosBiasMm = 2000.0;
  const ErrorStats stats = tagErrors(config, 150);
  std::size_t outliers = 0;
  for (double e : stats.errorsMm) {
    // 300 mm is 15 times the default noise of 20 mm, so an ordinary value is not taken for an
    // outlier.
    if (std::abs(e) > 300.0) {
      ++outliers;
      // The sign matters: a blocked path can only lengthen the measured distance.
      EXPECT_GT(e, 900.0);  // at least half the bias, less some noise
    }
  }
  EXPECT_NEAR(static_cast<double>(outliers) / static_cast<double>(stats.values), 0.1, 0.015);
}

TEST(SceneFrames, DroppedEntriesFollowTheRateAndAllCanBeDropped) {
  SceneConfig config;
  config.dropRate = 0.25;
  const ErrorStats some = tagErrors(config, 150);
  // The divisor is the number of entries with nothing dropped, 150 * 6 * 3 = 2700, of which about
  // 2025 should remain.
  EXPECT_NEAR(static_cast<double>(some.entries) / (150.0 * 6 * 3), 0.75, 0.03);

  config.dropRate = 1.0;
  std::vector<CutFrame> frames;
  const auto truth = runScene(config, 5, &frames);
  for (const SentPacket& sent : rangingPackets(frames, truth)) {
    // Dropping every tag does not drop the packet or its group; receivers must accept a group with
    // an empty list.
    EXPECT_EQ(sent.packet.groupCount, 1);
    EXPECT_TRUE(sent.packet.tagLists.at(0).tofTags.empty());
  }
}

TEST(SceneFrames, KnobsLeaveTheOtherDrawsAlone) {
  // Benchmarks compare runs that differ in one knob; the paths and the other draws must match.
  SceneConfig quiet;
  quiet.seed = 5;
  SceneConfig noisy = quiet;
  noisy.noiseMm = 80.0;
  noisy.nlosRate = 0.2;
  noisy.dropRate = 0.3;
  const auto a = runScene(quiet, 30);
  // Noise, outliers and drops change the frames only, so the truth of the two runs can be compared
  // directly.
  const auto b = runScene(noisy, 30);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t t = 0; t < a[i].tags.size(); ++t) {
      // Exact equality is meant: one extra draw from a shared stream would shift the whole path
      // that follows.
      EXPECT_EQ(a[i].tags[t].room, b[i].tags[t].room);
    }
    ASSERT_EQ(a[i].impacts.size(), b[i].impacts.size());
  }
}

TEST(SceneFrames, AdministrationFramesComeForEveryDeviceEveryFewCycles) {
  SceneConfig config;
  config.adminEveryCycles = 10;
  config.anchorCount = 3;  // a small scene: tags lose battery only every 1125 cycles
  config.tagCount = 2;
  std::vector<CutFrame> frames;
  // Long enough for two battery steps of 1125 cycles, and it gives 2300 / 10 = 230 administration
  // rounds.
  const auto truth = runScene(config, 2300, &frames);

  std::map<std::string, std::vector<int>> battery;
  std::map<int, int> framesPerCycle;
  for (const CutFrame& frame : frames) {
    if (frame.type() != 3) continue;
    EXPECT_EQ(frame.bytes.size(), 62u);
    const auto info = admin_info_decoder::decodeData(frame.bytes);
    ASSERT_TRUE(info);
    // Starting the backward search at position 0 makes this a plain prefix test.
    const bool anchor = info->deviceId.rfind("A1", 0) == 0;
    EXPECT_EQ(info->hwId, anchor ? kAnchorHwId : kTagHwId) << info->deviceId;
    EXPECT_EQ(info->fwMajor, 3);
    EXPECT_EQ(info->fwMinor, 12);
    battery[info->deviceId].push_back(info->sensorsData.vBat);
    ++framesPerCycle[info->cycleId];
  }
  EXPECT_EQ(framesPerCycle.size(), 230u);
  for (const auto& [cycleId, count] : framesPerCycle) {
    // Cycle ids begin at startCycleId, so it is subtracted before testing for every tenth cycle.
    EXPECT_EQ((cycleId - config.startCycleId) % 10, 0) << cycleId;
    // Three anchors and two tags each send one frame per round.
    EXPECT_EQ(count, 5) << cycleId;
  }
  ASSERT_EQ(battery.size(), 5u);
  for (const auto& [id, levels] : battery) {
    // Read backwards the levels must rise or stay equal, which means that in time they never go
    // up.
    EXPECT_TRUE(std::is_sorted(levels.rbegin(), levels.rend())) << id << " never recharges";
    EXPECT_GE(levels.front(), 200);
    if (id.rfind("B7", 0) == 0) {
      EXPECT_EQ(levels.front() - levels.back(), 2) << id;
    }
  }
}

TEST(SceneFrames, InertialFramesCarryFortyEightPlausibleSamplesPerSensor) {
  SceneConfig config;
  std::vector<CutFrame> frames;
  const auto truth = runScene(config, 20, &frames);
  std::map<int, int> count;
  for (const CutFrame& frame : frames) {
    const int type = frame.type();
    if (type < 5) continue;
    // Gives the bits per value and the frame length for each type. The 48 packed values take 48 *
    // 18 / 8 = 108 bytes for type 5, 114 for type 6 and 66 for type 7; each frame has 9 bytes
    // more.
    const std::map<int, std::pair<int, std::size_t>> layout = {
        {5, {18, 117}}, {6, {19, 123}}, {7, {11, 75}}};
    const auto [width, length] = layout.at(type);
    EXPECT_EQ(frame.bytes.size(), length);
    const auto data = accelerometer_decoder::decodeData(frame.bytes, width);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->values.size(), 48u);
    EXPECT_THAT(data->deviceId, ::testing::StartsWith("B7"));
    // The 48 values are 16 samples of x, y and z interleaved, so sample g starts at 3 * g.
    for (std::size_t g = 0; g < 16; ++g) {
      const int x = data->values[3 * g];
      const int y = data->values[3 * g + 1];
      const int z = data->values[3 * g + 2];
      if (type == 5) {
        EXPECT_NEAR(z, 16384, 300);  // gravity
      }
      if (type == 6) {
        // 16.4 counts stand for one degree per second; the limit of 130 leaves some room above the
        // fastest turn.
        EXPECT_LT(std::abs(z), 16.4 * 130);  // turning at most ~115 deg/s
      }
      if (type == 7) {
        // Turning shifts the field between x and y, so only their combined length is steady enough
        // to check.
        EXPECT_NEAR(std::hypot(x, y), 450.0, 30.0);
      }
    }
    ++count[type];
  }
  // Twenty cycles with three tags give 60 frames of each type. Comparing the whole map also shows
  // that no other type from 5 upwards was sent.
  EXPECT_EQ(count, (std::map<int, int>{{5, 60}, {6, 60}, {7, 60}}));
}

}  // namespace
}  // namespace velk::sim
