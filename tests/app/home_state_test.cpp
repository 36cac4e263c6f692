/*
 * Checks the state behind the Home screen without widgets or an event loop: splitting devices into
 * anchors and tags, turning positions into plot spots, and choosing tag colours. Positions go into
 * buildPlot in millimetres and come out as spots in metres, while the half widths stay in
 * millimetres. plotSpots and plotLabels run in parallel, anchors first and tags after them, so an
 * index means the same point in both.
 */
#include "app/pages/home_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velk {
namespace {

AdminRecord device(const std::string& id, int hwId) {
  AdminRecord info;
  info.deviceId = id;
  info.hwId = hwId;
  return info;
}

// Located by default; tests pass false for an anchor that must not be drawn.
SurveyedAnchor anchor(const std::string& id, double x, double y, int index, bool located = true) {
  return SurveyedAnchor{id, x, y, index, located};
}

SurveyedLayout layoutOf(std::vector<SurveyedAnchor> anchors) {
  return SurveyedLayout{std::move(anchors)};
}

TagPosition position(const std::string& id, double x, double y) {
  return TagPosition{id, x, y, 1};
}

std::vector<std::string> ids(const std::vector<AdminRecord>& records) {
  std::vector<std::string> result;
  for (const auto& record : records) result.push_back(record.deviceId);
  return result;
}

TEST(HomeState, SplitsDevicesByHardwareIdKeepingTheirOrder) {
  HomeState state;
  // An old entry, to show that splitting replaces both lists instead of adding to them.
  state.tagDevices = {device("STALE", 119)};
  state.splitDevices(
      {device("A1", 71), device("T1", 119), device("X0", 0), device("A2", 71), device("X72", 72)});
  EXPECT_EQ(ids(state.anchorDevices), (std::vector<std::string>{"A1", "A2"}));
  // Only the exact id 71 makes an anchor, so 0 and the neighbouring 72 count as tags.
  EXPECT_EQ(ids(state.tagDevices), (std::vector<std::string>{"T1", "X0", "X72"}));
}

TEST(HomeState, PlotStaysEmptyAtTheInitialRangeUntilAnchorsAreLocated) {
  HomeState state;
  // The tag has a position but is not drawn, since without a layout nothing is plotted.
  state.buildPlot(std::nullopt, {position("T1", 2000, 1500)});
  EXPECT_TRUE(state.plotSpots.empty());
  EXPECT_TRUE(state.plotLabels.empty());
  EXPECT_EQ(state.plotHalfWidthX, 10.0);
  EXPECT_EQ(state.plotHalfWidthY, 10.0);
}

TEST(HomeState, LocatedAnchorsGiveASquareSymmetricRange) {
  HomeState state;
  state.buildPlot(
      layoutOf({anchor("A1", 3000, 0, 0), anchor("A2", 0, 4000, 1), anchor("A3", -2500, 1000, 2)}),
      {});
  // The largest coordinate by size, 4000 from A2's y, is used for both directions, which keeps the
  // plot square and centred on the origin.
  EXPECT_EQ(state.plotHalfWidthX, 4000.0);
  EXPECT_EQ(state.plotHalfWidthY, 4000.0);
  EXPECT_EQ(state.plotLabels, (std::vector<std::string>{"A1", "A2", "A3"}));
  ASSERT_EQ(state.plotSpots.size(), 3u);
  EXPECT_EQ(state.plotSpots[0], (PlotSpot{3.0, 0.0, 6.0, kGreen}));
  EXPECT_EQ(state.plotSpots[1], (PlotSpot{0.0, 4.0, 6.0, kGreen}));
  EXPECT_EQ(state.plotSpots[2], (PlotSpot{-2.5, 1.0, 6.0, kRed}));
}

TEST(HomeState, TheFirstAnchorSetsTheExtentEvenWhenItIsNotDrawn) {
  HomeState state;
  // A1 is not located and gets no spot, yet its x of -9000 still sets the half width to 9000, well
  // above A2's 2000.
  state.buildPlot(layoutOf({anchor("A1", -9000, 500, 0, false), anchor("A2", 1000, 2000, 1)}), {});
  EXPECT_EQ(state.plotLabels, std::vector<std::string>{"A2"});
  EXPECT_EQ(state.plotHalfWidthX, 9000.0);
  EXPECT_EQ(state.plotHalfWidthY, 9000.0);
}

TEST(HomeState, AnchorColourFollowsItsIndexAndUnlocatedAnchorsAreLeftOut) {
  struct Case {
    int index;
    PlotColour colour;
  };
  // Below 2 is green, even for -1; exactly 2 is red; above 2 is blue.
  for (const Case& c : {Case{0, kGreen}, Case{1, kGreen}, Case{2, kRed}, Case{3, kBlue},
                        Case{7, kBlue}, Case{-1, kGreen}}) {
    HomeState state;
    // B would add a second spot if unlocated anchors were drawn.
    state.buildPlot(layoutOf({anchor("A", 1000, 1000, c.index), anchor("B", 5, 5, 2, false)}), {});
    ASSERT_EQ(state.plotSpots.size(), 1u) << c.index;
    EXPECT_EQ(state.plotSpots[0].colour, c.colour) << c.index;
  }
}

TEST(HomeState, TagsArePlacedInMetresWithTheirPaletteColour) {
  HomeState state;
  const std::vector<TagPosition> tags{
      position("T2", 2000, 1500), position("T1", -2000, 1500),
      position("A1", 1, 1)};  // an id already drawn as an anchor is not drawn again
  state.buildPlot(layoutOf({anchor("A1", 1000, 0, 0)}), tags);
  EXPECT_EQ(state.plotLabels, (std::vector<std::string>{"A1", "T2", "T1"}));
  ASSERT_EQ(state.plotSpots.size(), 3u);
  // The colour comes from the product in metres: 2.0 * 1.5 = 3 gives entry 3, and -2.0 * 1.5 = -3
  // wraps to 15. In millimetres the first product would be 3000000 and give entry 12.
  EXPECT_EQ(state.plotSpots[1], (PlotSpot{2.0, 1.5, 6.0, kTagPalette[3]}));
  EXPECT_EQ(state.plotSpots[2], (PlotSpot{-2.0, 1.5, 6.0, kTagPalette[15]}));
  // Entry 3 is deep purple, entry 15 deep orange.
  EXPECT_EQ(kTagPalette[3], (PlotColour{0x67, 0x3A, 0xB7}));
  EXPECT_EQ(kTagPalette[15], (PlotColour{0xFF, 0x57, 0x22}));
  // Tags do not widen the range.
  EXPECT_EQ(state.plotHalfWidthX, 1000.0);
}

TEST(HomeState, TagPaletteIndexIsTheProductModulo18InZeroTo18) {
  struct Case {
    double x, y;
    int index;
  };
  // The product is wrapped into 0 to 18 and its fraction cut off: 1 * -0.5 becomes 17.5 and gives
  // 17, 5 * 3.9 = 19.5 gives 1, and -100 + 108 gives 8. The tiny negative product matters because
  // adding 18 to it rounds to exactly 18.0, one past the last entry, so it must give 0. NaN and
  // infinity also give 0.
  for (const Case& c :
       {Case{2, 1.5, 3}, Case{-2, 1.5, 15}, Case{0, 0, 0}, Case{3, 6, 0}, Case{-3, 6, 0},
        Case{1, -0.5, 17}, Case{4.5, 4, 0}, Case{5, 3.9, 1}, Case{-1e-10, 1e-10, 0},
        Case{-100, 1, 8}, Case{std::nan(""), 1, 0}, Case{INFINITY, 1, 0}}) {
    EXPECT_EQ(tagPaletteIndex(c.x, c.y), c.index) << c.x << " * " << c.y;
  }
}

TEST(HomeState, ThePlotKeepsItsLastPictureWhenTheAnchorsAreNoLongerLocated) {
  HomeState state;
  state.buildPlot(layoutOf({anchor("A1", 3000, 0, 0)}), {});
  const auto spots = state.plotSpots;
  // A missing layout must return without clearing, unlike on a fresh state, where there is nothing
  // to keep.
  state.buildPlot(std::nullopt, {});
  EXPECT_EQ(state.plotSpots, spots);
  EXPECT_EQ(state.plotHalfWidthX, 3000.0);
}

TEST(HomeState, LabelFunctionGivesEachPointItsLabel) {
  HomeState state;
  state.buildPlot(layoutOf({anchor("A1", 1000, 0, 0), anchor("A2", 0, 1000, 1)}),
                  {position("T1", 500, 500)});
  for (std::size_t i = 0; i < state.plotSpots.size(); ++i) {
    EXPECT_EQ(state.plotLabelAt(i, state.plotSpots[i]), state.plotLabels[i]);
  }
  EXPECT_EQ(state.plotLabelAt(2, state.plotSpots[2]), "T1");
  // Only three points exist, so index 9 must give an empty label instead of reading past the end.
  EXPECT_EQ(state.plotLabelAt(9, PlotSpot{}), "");
}

}  // namespace
}  // namespace velk
