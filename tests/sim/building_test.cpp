/*
 * Checks the ranging model and the scene set-up on the settings a building-sized site needs: noise
 * that grows with distance, blocked links between anchors, and a height for each tag. The ranging
 * tests draw many values from a seeded model and judge them as a whole, in millimetres; the scene
 * test reads the built scene and the message of the config check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/ranging_model.h"
#include "sim/scene.h"

namespace velk::sim {
namespace {

// The spread of `count` values of one distance, in mm.
double spreadAt(const SceneConfig& config, double distanceMm, int count) {
  // Rebuilt from the same seed and streams on every call, so two calls differ only by config and
  // distance.
  RangingModel model(config, Random::forStream(config.seed, 2), Random::forStream(config.seed, 3));
  double sum = 0.0;
  double squares = 0.0;
  for (int k = 0; k < count; ++k) {
    const double value = model.measure(distanceMm) * kMmPerRangingUnit;
    sum += value;
    squares += value * value;
  }
  const double mean = sum / count;
  // Mean of the squares less the square of the mean: the spread around the measured mean, so a
  // constant offset would not show here.
  return std::sqrt(squares / count - mean * mean);
}

TEST(BuildingRanging, NoiseGrowsWithTheDistance) {
  SceneConfig config;
  config.noiseMm = 10.0;
  config.noisePerMetreMm = 2.0;
  EXPECT_NEAR(spreadAt(config, 2000.0, 20000), 14.0, 1.0);   // 10 + 2 * 2
  EXPECT_NEAR(spreadAt(config, 20000.0, 20000), 50.0, 2.0);  // 10 + 2 * 20
  config.noisePerMetreMm = 0.0;
  EXPECT_NEAR(spreadAt(config, 20000.0, 20000), 10.0, 1.0);
}

TEST(BuildingRanging, AnchorLinksAreBlockedOnlyWhenAskedAndBothWaysAlike) {
  SceneConfig config;
  config.noiseMm = 0.0;
  config.nlosEpisodesPerS = 0.5;
  for (bool blocked : {false, true}) {
    config.anchorLinkEpisodes = blocked;
    RangingModel model(config, Random::forStream(1, 2), Random::forStream(1, 3));
    int longValues = 0;
    for (int k = 0; k < 2000; ++k) {
      const double t = k * 0.08;
      const double there = model.measureAnchorLink(0, 3, t, 8000.0) * kMmPerRangingUnit;
      const double back = model.measureAnchorLink(3, 0, t, 8000.0) * kMmPerRangingUnit;
      EXPECT_NEAR(there, back, 5.0) << "one link, one episode, at " << t << " s";
      // Noise is off, so the 100 mm margin only has to absorb rounding to ranging units.
      if (there > 8000.0 + 100.0) ++longValues;
    }
    if (blocked) {
      // 2000 steps of 0.08 s cover 160 s, long enough for many episodes at 0.5 per second.
      EXPECT_GT(longValues, 200);
    } else {
      EXPECT_EQ(longValues, 0);
    }
  }
}

TEST(BuildingScene, TagsCarryTheirOwnHeightsAndTheRestTheCommonOne) {
  SceneConfig config;
  config.anchorHeightMm = 2500.0;
  config.tagHeightMm = 1000.0;
  config.tagCount = 3;
  // Heights go by tag index: one entry for three tags leaves the second at 1000.
  config.tagHeightsMm = {1400.0};
  const Scene scene(config);
  ASSERT_EQ(scene.tags().size(), 3u);
  EXPECT_EQ(scene.tags()[0].heightMm, 1400.0);
  EXPECT_EQ(scene.tags()[1].heightMm, 1000.0);
  EXPECT_EQ(scene.anchors()[0].position.z, 2500.0);
  config.tagHeightsMm = {1.0, 2.0, 3.0, 4.0};
  EXPECT_EQ(checkSceneConfig(config), "more tag heights than tags");
}

}  // namespace
}  // namespace velk::sim
