/*
 * Checks how a scene is laid out before anything moves: device ids, anchor positions, the
 * coordinate frame derived from the anchors, and the limits on the settings. Scene and
 * placeAnchors() both work from a SceneConfig, while NormalisedFrame needs only placed anchors and
 * maps room coordinates into a frame fixed by the two lowest ids.
 */
#include "sim/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "sim/scene.h"
#include "sim/walker.h"

namespace velk::sim {
namespace {

TEST(Layout, IdsAreDistinctAndAnchorsSortInPlacementOrder) {
  SceneConfig config;
  // The largest counts the settings allow, so that ids have the most chance to collide; 16 anchors
  // and 32 tags must give 48 distinct ones.
  config.anchorCount = 16;
  config.tagCount = 32;
  const Scene scene(config);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < scene.anchors().size(); ++i) {
    ids.insert(scene.anchors()[i].idText);
    if (i > 0) {
      EXPECT_LT(scene.anchors()[i - 1].idText, scene.anchors()[i].idText);
    }
  }
  for (const TagDevice& tag : scene.tags()) ids.insert(tag.idText);
  EXPECT_EQ(ids.size(), 48u);
  EXPECT_EQ(scene.anchors()[0].idText, "A10001");
  // The number in an id is hexadecimal: the sixteenth anchor ends in 10, not 16. With fixed width
  // and ascending digits, comparing ids as text gives the placement order.
  EXPECT_EQ(scene.anchors()[15].idText, "A10010");
  EXPECT_EQ(scene.tags()[0].idText, "B70001");
}

TEST(Layout, AnchorsStayInTheRoomAtTheirHeights) {
  SceneConfig config;
  config.anchorCount = 16;
  config.roomWidthMm = 30000;
  config.roomDepthMm = 8000;
  config.anchorHeightMm = 2500;
  for (double spread : {0.0, 1000.0}) {
    config.anchorHeightSpreadMm = spread;
    bool differ = false;
    for (const AnchorPlacement& a : placeAnchors(config)) {
      EXPECT_GE(a.position.x, 0.0);
      EXPECT_LE(a.position.x, 30000.0);
      EXPECT_GE(a.position.y, 0.0);
      EXPECT_LE(a.position.y, 8000.0);
      // The spread is the full width of the band, so a spread of 1000 allows 500 either way, and a
      // spread of 0 demands exactly 2500.
      EXPECT_LE(std::abs(a.position.z - 2500.0), spread / 2);
      differ = differ || a.position.z != 2500.0;
    }
    // Guards against a spread that is accepted but ignored, which the range check above would let
    // through.
    EXPECT_EQ(differ, spread > 0.0);
  }
}

TEST(NormalisedFrame, PutsTheLowestIdAtTheOriginAndTheNextOnThePositiveXAxis) {
  // Listed from the highest id to the lowest, so a frame that took the first two entries instead
  // of sorting by id would fail.
  const std::vector<AnchorPlacement> anchors = {
      {{0xA1, 0, 3}, "A10003", {5000, 1000, 0}},
      {{0xA1, 0, 2}, "A10002", {100, 300, 0}},  // second lowest: straight "up" from the lowest
      {{0xA1, 0, 1}, "A10001", {100, 100, 0}},
  };
  const NormalisedFrame frame(anchors);
  const Vec2 origin = frame.apply({100, 100});
  const Vec2 second = frame.apply({100, 300});
  const Vec2 third = frame.apply({5000, 1000});
  EXPECT_NEAR(origin.x, 0.0, 1e-9);
  EXPECT_NEAR(origin.y, 0.0, 1e-9);
  EXPECT_NEAR(second.x, 200.0, 1e-9);
  EXPECT_NEAR(second.y, 0.0, 1e-9);
  // A rotation by -90 degrees: distances are kept, and (4900, 900) from the origin becomes
  // (900, -4900).
  EXPECT_NEAR(third.x, 900.0, 1e-9);
  EXPECT_NEAR(third.y, -4900.0, 1e-9);
}

TEST(SceneConfigCheck, NamesTheBadSetting) {
  // Each case spoils one setting of a valid configuration and gives text the message must contain.
  // The NaN needs care in the check, since comparing it with either limit yields false; 65536 is
  // one more than 16 bits can hold.
  const std::vector<std::pair<std::function<void(SceneConfig&)>, std::string>> cases = {
      {[](SceneConfig& c) { c.anchorCount = 17; }, "anchor count must be between 2 and 16"},
      {[](SceneConfig& c) { c.anchorCount = 1; }, "anchor count"},
      {[](SceneConfig& c) { c.tagCount = 33; }, "tag count"},
      {[](SceneConfig& c) { c.cycleMs = 0; }, "cycle length"},
      {[](SceneConfig& c) { c.noiseMm = -1; }, "noise"},
      {[](SceneConfig& c) { c.nlosRate = 1.5; }, "NLOS rate"},
      {[](SceneConfig& c) { c.dropRate = std::nan(""); }, "drop rate"},
      {[](SceneConfig& c) { c.roomWidthMm = 1000; }, "room width"},
      {[](SceneConfig& c) { c.startCycleId = 65536; }, "start cycle id"},
  };
  EXPECT_FALSE(checkSceneConfig(SceneConfig{}));
  for (const auto& [change, text] : cases) {
    SceneConfig config;
    change(config);
    const auto problem = checkSceneConfig(config);
    ASSERT_TRUE(problem) << text;
    EXPECT_NE(problem->find(text), std::string::npos) << *problem;
    // The constructor has to refuse the same settings, so a caller that skips the check cannot
    // build a bad scene.
    EXPECT_THROW(Scene{config}, std::invalid_argument);
  }
}

}  // namespace
}  // namespace velk::sim
