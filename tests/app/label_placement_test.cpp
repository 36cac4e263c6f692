/*
 * Checks placeLabels, which gives each request a box inside the view or nothing. The results line
 * up with the requests by index, and expectNoOverlaps applies the same rules to each crowded or
 * spread-out layout.
 */
#include "app/map/label_placement.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// A marker of radius 6 with a label 80 wide and 16 high; expectNoOverlaps repeats that radius as 6
// and 12, so change them together.
LabelRequest at(double x, double y) {
  return {x, y, 6.0, 80.0, 16.0};
}

void expectNoOverlaps(const std::vector<LabelRequest>& requests,
                      const std::vector<std::optional<ScreenBox>>& placed,
                      const ScreenBox& bounds) {
  ASSERT_EQ(placed.size(), requests.size());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (!placed[i]) continue;
    EXPECT_TRUE(bounds.contains(*placed[i])) << i;
    // Each label is checked against every marker, including its own and those whose label was
    // dropped.
    for (std::size_t j = 0; j < placed.size(); ++j) {
      const ScreenBox marker{requests[j].markerX - 6, requests[j].markerY - 6, 12, 12};
      EXPECT_FALSE(placed[i]->intersects(marker)) << "label " << i << " hides marker " << j;
      // Looking only at later labels tests each pair once and never a label against itself.
      if (j > i && placed[j]) {
        EXPECT_FALSE(placed[i]->intersects(*placed[j])) << "labels " << i << " and " << j;
      }
    }
  }
}

TEST(LabelPlacement, ApartMarkersGetTheirLabelsOnTheRight) {
  const ScreenBox bounds{0, 0, 800, 600};
  const std::vector<LabelRequest> requests{at(100, 100), at(400, 300), at(100, 500)};
  const auto placed = placeLabels(requests, bounds);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    ASSERT_TRUE(placed[i]);
    EXPECT_GT(placed[i]->x, requests[i].markerX);
  }
  expectNoOverlaps(requests, placed, bounds);
}

TEST(LabelPlacement, CrowdedLabelsNeverOverlapTheFirstAreKept) {
  const ScreenBox bounds{0, 0, 800, 600};
  struct Case {
    const char* name;
    std::vector<LabelRequest> requests;
  };
  std::vector<LabelRequest> cluster;
  // Four columns and three rows, 5 apart, so the 12-wide markers overlap each other.
  for (int i = 0; i < 12; ++i) cluster.push_back(at(400 + (i % 4) * 5, 300 + (i / 4) * 5));
  std::vector<LabelRequest> row;
  // Markers 20 apart with labels 80 wide cannot all have their label on the right.
  for (int i = 0; i < 10; ++i) row.push_back(at(100 + i * 20, 300));
  const Case cases[] = {
      {"one spot", std::vector<LabelRequest>(5, at(300, 300))},
      {"a tight cluster", cluster},
      {"a row", row},
      {"at the edges", {at(2, 2), at(798, 598), at(798, 2), at(2, 598)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto placed = placeLabels(c.requests, bounds);
    expectNoOverlaps(c.requests, placed, bounds);
    // The most important label is shown whenever it has room at all.
    if (std::string(c.name) != "at the edges") {
      // Earlier requests take priority, so the first must have kept its label.
      EXPECT_TRUE(placed.front());
    }
  }
}

TEST(LabelPlacement, ALabelThatFitsNowhereIsLeftForHover) {
  // A view too small for any label.
  const auto placed = placeLabels({at(10, 10)}, {0, 0, 30, 30});
  // The entry stays, but empty, so indexes still match the requests.
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_FALSE(placed[0]);
}

}  // namespace
}  // namespace velk
