/*
 * Checks how site alignments and zones are kept in a JSON file under an installation's set of
 * anchor ids. Several tests save through one SiteFrameStore and look through another opened later
 * on the same path, so the values compared have been through the file and not just memory. Others
 * write damaged JSON by hand and check what is still found and what is reported. The last test
 * works through OperatorFeeds, where a surveyed layout brings back the saved alignment for both
 * the map and the output.
 */
#include "app/map/site_frame_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <numbers>

#include "map_fixture.h"

namespace velk {
namespace {

// The values differ from an identity frame and include a floor plan, so a field lost on the way
// through the file shows up in expectSame.
SiteSettings aligned() {
  SiteSettings settings;
  settings.frame = {true, std::numbers::pi / 3, 1200.0, -350.5};
  settings.floorPlan = FloorPlan{"/plans/hall.png", 20.0, 35.0, 610.0};
  return settings;
}

void expectSame(const SiteSettings& actual, const SiteSettings& expected) {
  EXPECT_EQ(actual.frame.mirrored, expected.frame.mirrored);
  // The file holds degrees, so pi/3 goes out as about 60 and is converted back, which can change
  // the last bits. The offsets need no conversion and are compared exactly.
  EXPECT_NEAR(actual.frame.rotationRadians, expected.frame.rotationRadians, 1e-12);
  EXPECT_EQ(actual.frame.offsetX, expected.frame.offsetX);
  EXPECT_EQ(actual.frame.offsetY, expected.frame.offsetY);
  EXPECT_EQ(actual.floorPlan, expected.floorPlan);
}

// The folder must exist already, since QFile does not create it. A failed ASSERT here returns from
// this helper only, and the calling test goes on.
void writeFile(const QString& file, const QByteArray& text) {
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(text);
}

struct SiteFrameStoreTest : ::testing::Test {
  QTemporaryDir dir;
  CapturedDiagnostics diagnostics;
  // Built from dir, so it must stay declared after it. The config folder does not exist yet, so a
  // first save has to create it.
  QString file = dir.filePath("config/site-frames.json");
};

TEST_F(SiteFrameStoreTest, SavedSettingsComeBackForTheSameAnchorsInAnyOrder) {
  {
    SiteFrameStore store(file, diagnostics);
    // No file exists yet. That counts as an ordinary first start: nothing is found, and the check
    // at the end of the test expects no diagnostics either.
    EXPECT_FALSE(store.find({"A1", "A2", "A3"}));
    ASSERT_TRUE(store.save({"A3", "A1", "A2"}, aligned()));
    SiteSettings other;
    other.frame.offsetX = 7;
    ASSERT_TRUE(store.save({"B1", "B2"}, other));
  }
  SiteFrameStore reopened(file, diagnostics);
  const auto found = reopened.find({"A2", "A3", "A1"});
  ASSERT_TRUE(found);
  expectSame(*found, aligned());
  // The second installation has its own entry, and saving it did not disturb the first.
  EXPECT_EQ(reopened.find({"B2", "B1"})->frame.offsetX, 7);
  // A different set, even one that holds the saved one, is another installation.
  EXPECT_FALSE(reopened.find({"A1", "A2"}));
  EXPECT_FALSE(reopened.find({"A1", "A2", "A3", "A4"}));
  EXPECT_TRUE(diagnostics.lines().empty());
}

// Zones are kept with the installation's site frame; an installation with zones drawn but never
// aligned keeps no site frame (its positions stay in the survey's frame); zones that cannot be
// read cost only themselves.
TEST_F(SiteFrameStoreTest, ZonesAreKeptBesideTheSiteFrame) {
  const std::vector<Zone> zones{
      Zone{"bay 1", {{0, 0}, {2000, 0}, {2000, 1500}}, false, {}},
      Zone{"aisle", {{3000, 0}, {4000, 0}, {4000, 6000}, {3000, 6000}}, true, {}}};
  {
    SiteFrameStore store(file, diagnostics);
    EXPECT_TRUE(store.findZones({"A1", "A2", "A3"}).empty());
    // Saved before any alignment exists for these anchors, so the entry holds zones alone until
    // the save in the next block.
    ASSERT_TRUE(store.saveZones({"A3", "A1", "A2"}, zones));
    ASSERT_TRUE(store.save({"B1", "B2"}, aligned()));
    ASSERT_TRUE(store.saveZones({"B2", "B1"}, {zones[0]}));
  }
  {
    SiteFrameStore reopened(file, diagnostics);
    EXPECT_EQ(reopened.findZones({"A1", "A2", "A3"}), zones);
    EXPECT_FALSE(reopened.find({"A1", "A2", "A3"}));
    ASSERT_TRUE(reopened.find({"B1", "B2"}));
    expectSame(*reopened.find({"B1", "B2"}), aligned());
    EXPECT_EQ(reopened.findZones({"B1", "B2"}), std::vector<Zone>{zones[0]});
    // Aligning later keeps the zones; deleting every zone keeps the alignment.
    ASSERT_TRUE(reopened.save({"A1", "A2", "A3"}, aligned()));
    // An empty list removes the zones but must not remove the entry, which still carries the
    // alignment.
    ASSERT_TRUE(reopened.saveZones({"B1", "B2"}, {}));
  }
  SiteFrameStore again(file, diagnostics);
  EXPECT_EQ(again.findZones({"A1", "A2", "A3"}), zones);
  ASSERT_TRUE(again.find({"A1", "A2", "A3"}));
  EXPECT_TRUE(again.findZones({"B1", "B2"}).empty());
  ASSERT_TRUE(again.find({"B1", "B2"}));
  EXPECT_TRUE(diagnostics.lines().empty());

  // Replaces the whole file with one entry whose zone has two corners. The zone is dropped while
  // the entry's offset of 5 still loads.
  writeFile(file, R"({"sites": [{"anchors": ["C1", "C2"], "mirrored": false, "rotationDegrees": 0,
      "offsetX": 5, "offsetY": 0, "zones": [{"name": "x", "polygon": [[0, 0], [1, 1]]}]}]})");
  SiteFrameStore damaged(file, diagnostics);
  EXPECT_TRUE(damaged.findZones({"C1", "C2"}).empty());
  ASSERT_TRUE(damaged.find({"C1", "C2"}));
  EXPECT_EQ(damaged.find({"C1", "C2"})->frame.offsetX, 5);
  // All stores in this test share one diagnostics object. It was still empty just before the file
  // was replaced, so this line comes from the damaged zone.
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_NE(diagnostics.lines()[0].find("fewer than three corners"), std::string::npos)
      << diagnostics.lines()[0];
}

// The second save names the same anchors in another order and has no floor plan. The old entry
// must be replaced whole: a merge would leave the first floor plan behind and fail expectSame.
TEST_F(SiteFrameStoreTest, SavingAgainReplacesTheInstallationsEntry) {
  SiteFrameStore store(file, diagnostics);
  store.save({"A1", "A2"}, aligned());
  SiteSettings plain;
  plain.frame.rotationRadians = 0.25;
  store.save({"A2", "A1"}, plain);
  SiteFrameStore reopened(file, diagnostics);
  expectSame(*reopened.find({"A1", "A2"}), plain);
}

TEST_F(SiteFrameStoreTest, AnUnreadableFileIsReportedAndSetAsideNotOverwritten) {
  QDir().mkpath(dir.filePath("config"));
  writeFile(file, "{\"sites\": [ not json");
  SiteFrameStore store(file, diagnostics);
  // The report is there as soon as the store is constructed, so the file is read at that point and
  // not at the first find.
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_EQ(diagnostics.lines()[0].rfind("site frames: cannot read ", 0), 0u);
  EXPECT_FALSE(store.find({"A1"}));
  ASSERT_TRUE(store.save({"A1", "A2"}, aligned()));
  // Once save has returned, the unreadable text is in a .bad file beside the new one, byte for
  // byte, so it can still be repaired by hand.
  QFile aside(file + ".bad");
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), "{\"sites\": [ not json");
  EXPECT_TRUE(SiteFrameStore(file, diagnostics).find({"A1", "A2"}));
}

// The first entry has text for its rotation and the second has no anchors to be found by. The
// third has a bad value only in its floor plan, so its frame loads, with 90 degrees read as pi/2,
// and just the plan is left out.
TEST_F(SiteFrameStoreTest, ABadEntryCostsOnlyItself) {
  QDir().mkpath(dir.filePath("config"));
  writeFile(file, R"({"sites": [
      {"anchors": ["A1", "A2"], "rotationDegrees": "ninety", "offsetX": 0, "offsetY": 0},
      {"anchors": [], "rotationDegrees": 0, "offsetX": 0, "offsetY": 0},
      {"anchors": ["B1", "B2"], "mirrored": true, "rotationDegrees": 90, "offsetX": 10,
       "offsetY": 20, "floorPlan": {"image": "x.png", "mmPerPixel": -1, "originX": 0,
       "originY": 0}}]})");
  SiteFrameStore store(file, diagnostics);
  EXPECT_EQ(diagnostics.lines().size(), 2u);
  EXPECT_FALSE(store.find({"A1", "A2"}));
  const auto found = store.find({"B1", "B2"});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->frame.mirrored);
  EXPECT_NEAR(found->frame.rotationRadians, std::numbers::pi / 2, 1e-12);
  EXPECT_FALSE(found->floorPlan);  // a negative scale is no floor plan
}

struct SiteFrameReapplied : test::MapFixture {};

TEST_F(SiteFrameReapplied, TheSameAnchorsSurveyedAgainGetTheirAlignmentBack) {
  feeds.map().onLayout(layout({{"A1", 0, 0}, {"A2", 4000, 0}, {"A3", 0, 3000}}));
  EXPECT_TRUE(feeds.map().siteSettings().frame.isIdentity());
  // Applying the settings also saves them under the anchors of the current layout, which the later
  // run below depends on.
  feeds.applySiteSettings(aligned());
  // What leaves the application follows the map's saved frame.
  ASSERT_TRUE(feeds.output().siteFrame());
  EXPECT_EQ(feeds.output().siteFrame()->offsetX, aligned().frame.offsetX);

  // Another installation starts from the survey's own frame...
  feeds.map().onLayout(layout({{"B1", 0, 0}, {"B2", 4000, 0}}));
  EXPECT_TRUE(feeds.map().siteSettings().frame.isIdentity());
  EXPECT_FALSE(feeds.map().siteSettings().floorPlan);
  // An empty frame here means the output carries no alignment over from the previous installation.
  EXPECT_FALSE(feeds.output().siteFrame());

  // ...and a new survey of the first, in another order and with slightly other results, and in a
  // later run of the application, finds its alignment again.
  OperatorFeeds later{loop, host, view, diagnostics, messages, siteFramesFile()};
  // A3 is off by 10 mm on both axes and A2 by 5 mm, yet expectSame wants the exact offsets: small
  // survey scatter must not shift the saved frame.
  later.map().onLayout(layout({{"A3", 10, 2990}, {"A1", 0, 0}, {"A2", 4005, 0}}));
  expectSame(later.map().siteSettings(), aligned());
  ASSERT_TRUE(later.output().siteFrame());
  EXPECT_TRUE(later.output().siteFrame()->mirrored);
  // Both sides use the frame's own toSite, so this checks that the map applies the restored frame,
  // not that the formula is right.
  const auto site = later.map().toSite(1000, 0);
  const auto expected = aligned().frame.toSite(1000, 0);
  EXPECT_DOUBLE_EQ(site.x, expected.x);
  EXPECT_DOUBLE_EQ(site.y, expected.y);
}

}  // namespace
}  // namespace velk
