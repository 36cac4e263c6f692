#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/ranging_model.h"

namespace velk::sim {
namespace {

constexpr double kTrueMm = 5000.0;
constexpr double kCycleS = 0.08;

// The extra length of each value of one link over `cycles` cycles, noise switched off.
std::vector<double> extraLengths(const SceneConfig& config, int cycles) {
  RangingModel model(config, Random::forStream(config.seed, 2), Random::forStream(config.seed, 3));
  std::vector<double> extra;
  for (int k = 0; k < cycles; ++k) {
    const double value = model.measureLink(0, 0, k * kCycleS, kTrueMm) * kMmPerRangingUnit;
    extra.push_back(value - kTrueMm);
  }
  return extra;
}

TEST(NlosEpisodes, BlockALinkForSecondsWithOneExtraLength) {
  SceneConfig config;
  config.noiseMm = 0.0;
  config.nlosEpisodesPerS = 0.2;
  const std::vector<double> extra = extraLengths(config, 20000);
  int episodes = 0;
  for (std::size_t k = 0; k < extra.size();) {
    if (extra[k] < 100.0) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < extra.size() && std::abs(extra[end] - extra[k]) < 5.0) ++end;
    const double seconds = static_cast<double>(end - k) * kCycleS;
    if (end < extra.size()) {  // the last may be cut by the end of the run
      ++episodes;
      EXPECT_GE(seconds, 1.0 - kCycleS) << "episode at " << k;
      EXPECT_LE(seconds, 4.0 + kCycleS) << "episode at " << k;
      EXPECT_GE(extra[k], 300.0 - 5.0);
      EXPECT_LE(extra[k], 1500.0 + 5.0);
    }
    k = end;
  }
  // 1600 s at 0.2 per second of clear link, episodes of 2.5 s on average: a few hundred.
  EXPECT_GT(episodes, 150);
  EXPECT_LT(episodes, 400);
}

TEST(NlosEpisodes, NoneWithoutARateAndTheOtherDrawsUnchanged) {
  SceneConfig plain;
  plain.noiseMm = 20.0;
  plain.nlosRate = 0.05;
  SceneConfig ranged = plain;
  ranged.nlosMinMm = 300.0;
  ranged.nlosMaxMm = 1500.0;
  const std::vector<double> a = extraLengths(plain, 2000);
  const std::vector<double> b = extraLengths(ranged, 2000);
  int long_ = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    // The same noise draws; only the length of an outlying value differs, and stays in range.
    if (a[k] < 200.0) {
      EXPECT_EQ(a[k], b[k]) << k;
    } else {
      ++long_;
      EXPECT_GE(b[k], 300.0 - 100.0) << k;
      EXPECT_LE(b[k], 1500.0 + 100.0) << k;
    }
  }
  EXPECT_GT(long_, 50);
}

}  // namespace
}  // namespace velk::sim
