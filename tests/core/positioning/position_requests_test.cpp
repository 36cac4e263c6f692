/*
 * Checks how the ranges of a committed cycle become solver requests, one for each slot that at
 * least three located anchors reported. Most tests locate the anchors first, then feed ranging
 * frames to the assembly; an A1 frame of the next cycle commits the one before it, which runs the
 * fixture's callback and puts the requests on the port, so the expectations come after that frame.
 * The last test hands a cycle to positioning directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/store/store_readback.h"
#include "positioning_fixture.h"

namespace velk::testing {
namespace {

TEST_F(PositioningTest, TagHeardByThreeAnchorsYieldsOneRequestPerSlot) {
  locateAnchors(3);
  assembly.addRanging(ranging("A1", 20, {tag("T1", {1000, 1001, 1002, 1003})}));
  assembly.addRanging(ranging("A1", 20, {tag("T1", {1000, 1001, 1002, 1003})}));
  assembly.addRanging(ranging("A2", 20, {tag("T1", {2000, 2001, 2002, 2003})}));
  assembly.addRanging(ranging("A3", 20, {tag("T1", {3000, 3001, 3002, 3003})}));
  assembly.addRanging(ranging("A1", 21, {}));

  const auto requests = requestsFor("T1");
  ASSERT_EQ(requests.size(), 4u);
  for (int slot = 0; slot < 4; ++slot) {
    const TagPositionRequest& r = requests[static_cast<std::size_t>(slot)];
    EXPECT_EQ(r.slot, slot);
    EXPECT_EQ(r.cycleId, 20);
    EXPECT_EQ(r.resolves, 0);
    ASSERT_EQ(r.anchorIds, (std::vector<std::string>{"A1", "A2", "A3"}));
    ASSERT_EQ(r.anchorPositions.size(), 3u);
    // Index 1 is A2, which locateAnchors() put at x = 1000 * 2 and y = 500 * 2.
    EXPECT_EQ(r.anchorPositions[1], (AnchorLocation{2000.0, 1000.0, 700.0}));
  }
  EXPECT_DOUBLE_EQ(requests[0].anchorDistances[0], 1000 * 4.617);
  // Slot 3 and index 2 pick A3's fourth value: 3003 * 4.617 = 13864.851. The values differ by
  // anchor and by slot, so a swapped index would show.
  EXPECT_DOUBLE_EQ(requests[3].anchorDistances[2], 3003 * 4.617);

  EXPECT_EQ(positioning.followedTags(), (std::vector<std::string>{"T1"}));

  // What the anchors heard belongs to its cycle: in a cycle that no anchor heard it, the tag is
  // heard by too few and leaves the list until it is heard again.
  port.requests.clear();
  // Commits cycle 21, which the empty A1 frame above had opened. T1 was still followed from cycle
  // 20, so it is reported as heard by too few although no frame of cycle 21 named it.
  assembly.addRanging(ranging("A1", 22, {}));
  EXPECT_TRUE(port.requests.empty());
  EXPECT_EQ(events.tooFew, (std::vector<std::string>{"T1"}));
  EXPECT_TRUE(positioning.followedTags().empty());
}

// A tag heard by too few anchors must not cost the cycle its rows or the other tags their
// positions.
TEST_F(PositioningTest, TagHeardByTooFewAnchorsKeepsTheCycleAndTheOtherTags) {
  locateAnchors(3);
  assembly.addRanging(ranging("A1", 30, {tag("T1", {100}), tag("T2", {200})}));
  assembly.addRanging(ranging("A1", 30, {tag("T1", {100}), tag("T2", {200})}));
  // T1 ends with A1 and A2, one anchor short of three; T2 gets its third from A3 below.
  assembly.addRanging(ranging("A2", 30, {tag("T1", {110}), tag("T2", {210})}));
  assembly.addRanging(ranging("A3", 30, {tag("T2", {220})}));
  assembly.addRanging(ranging("A1", 31, {}));

  EXPECT_TRUE(diagnostics.contains("anchors not enough"));
  EXPECT_EQ(events.tooFew, (std::vector<std::string>{"T1"}));
  EXPECT_EQ(positioning.followedTags(), (std::vector<std::string>{"T2"}));
  EXPECT_TRUE(requestsFor("T1").empty());
  EXPECT_EQ(requestsFor("T2").size(), 1u);
  // That is 16 rows for each of the two tags, so T1's share is there although it got no request.
  EXPECT_EQ(StoreReadback::rowCount(store), 32) << "both tags' rows are stored";
  EXPECT_TRUE(assembly.openRows().empty());
}

TEST_F(PositioningTest, RejectedAnchorIsHeardButContributesNothing) {
  locateAnchors(4, {"A4"});
  assembly.addRanging(ranging("A1", 40, {tag("T1", {1})}));
  for (const char* anchor : {"A1", "A2", "A3"})
    assembly.addRanging(ranging(anchor, 40, {tag("T1", {5})}));
  assembly.addRanging(ranging("A4", 40, {tag("T1", {5})}));
  assembly.addRanging(ranging("A1", 41, {}));
  // The three anchors left after A4 are just enough for a request; if A4 counted, the list below
  // would hold four.
  ASSERT_EQ(port.requests.size(), 1u);
  EXPECT_EQ(port.tagRequests()[0].anchorIds, (std::vector<std::string>{"A1", "A2", "A3"}));
  EXPECT_EQ(port.tagRequests()[0].cycleId, 40);
}

// Anchors that report different numbers of values: each slot's request holds exactly the
// anchors with a value in that slot, lists aligned; a slot with fewer than three sends nothing.
TEST_F(PositioningTest, SlotsHoldOnlyTheAnchorsThatReportedThem) {
  locateAnchors(4);
  assembly.addRanging(ranging("A1", 50, {tag("T1", {1})}));
  // Slot 1 can list A1 only through this second report, since the first carried a single value.
  assembly.addRanging(ranging("A1", 50, {tag("T1", {10, 11})}));
  assembly.addRanging(ranging("A2", 50, {tag("T1", {20, 21, 22})}));
  assembly.addRanging(ranging("A3", 50, {tag("T1", {30, 31, 32})}));
  assembly.addRanging(ranging("A4", 50, {tag("T1", {40})}));
  assembly.addRanging(ranging("A1", 51, {}));

  const auto requests = requestsFor("T1");
  ASSERT_EQ(requests.size(), 2u) << "slot 2 has only A2 and A3";
  EXPECT_EQ(requests[0].slot, 0);
  EXPECT_EQ(requests[0].anchorIds, (std::vector<std::string>{"A1", "A2", "A3", "A4"}));
  EXPECT_EQ(requests[1].slot, 1);
  EXPECT_EQ(requests[1].anchorIds, (std::vector<std::string>{"A1", "A2", "A3"}));
  ASSERT_EQ(requests[1].anchorDistances.size(), 3u);
  // Index 2 is A3, whose second value gives 31 * 4.617 = 143.127.
  EXPECT_DOUBLE_EQ(requests[1].anchorDistances[2], 31 * 4.617);
  EXPECT_EQ(requests[1].anchorPositions.size(), 3u);
}

TEST_F(PositioningTest, WithoutAWorkerTheRequestIsDroppedWithALine) {
  // Never connected to a port, unlike the fixture's own solver channel.
  SolverChannel unconnected;
  TagPositioning alone{store, diagnostics, unconnected, events};
  locateAnchors(3);
  CommittedCycle cycle;
  // Three anchors with one value each would fill slot 0, so it is the missing worker that stops
  // the request, not a shortage of anchors.
  for (const char* anchor : {"A1", "A2", "A3"}) cycle.heard.push_back({anchor, 9, "T1", {7}});
  alone.requestPositions(cycle, layout);
  EXPECT_TRUE(diagnostics.contains("no solver worker yet: positioning request for tag T1 dropped"));
}

}  // namespace
}  // namespace velk::testing
