/*
 * Closes cycles and checks both results of a commit: the cycle's rows go to the database, and,
 * once the anchors are located, position requests go out through the port. A tag gets one request
 * per value slot that at least three anchors filled. Most tests place anchors first, send an
 * opening packet and then one packet per anchor, and finally send an empty packet of the next
 * cycle, whose new cycle id triggers the commit.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "processor_fixture.h"

namespace velk::testing {
namespace {

class CommitTest : public ProcessorTest {
 protected:
  // Anchors A1..An located at known positions, as the survey leaves them.
  void locateAnchors(int count) {
    // Anchor Ai stands at (1000i, 500i), so A2 is at (2000, 1000). Its anchorIndex is i - 1, which
    // matches its place in a vector that starts out empty.
    for (int i = 1; i <= count; ++i) {
      AnchorInfo info;
      info.did = "A" + std::to_string(i);
      info.position = Point2{1000.0 * i, 500.0 * i};
      info.isLocated = true;
      info.anchorIndex = i - 1;
      processor->anchorInfos.push_back(info);
    }
    processor->anchorsLocated = true;
  }

  // The port collects the requests of all tags in one list. Filtering keeps the sending order, so
  // a test can index the result by slot.
  std::vector<WorkerRequest> requestsFor(const std::string& tagId) const {
    std::vector<WorkerRequest> found;
    for (const auto& r : port.requests)
      if (r.tagID == tagId) found.push_back(r);
    return found;
  }
};

TEST_F(CommitTest, WithoutLocatedAnchorsAllRowsAreStoredAndNothingIsSent) {
  processor->processTOF(ranging("A1", 1, {tag("T1", {5})}, "A2"));
  processor->processTOF(ranging("A1", 2, {}));
  EXPECT_TRUE(port.requests.empty());
  // One anchor-to-anchor row plus T1's sixteen period rows; the empty packet of cycle 2 adds
  // nothing to the stored count.
  EXPECT_EQ(processor->database.rowCount(), 17);
  EXPECT_EQ(processor->periodCounter, 1);
  // A new cycle's first row is stored first: the anchor-to-anchor row leads.
  EXPECT_EQ(processor->database.getTofData().front().did, "A2");
}

TEST_F(CommitTest, TagHeardByThreeAnchorsYieldsOneRequestPerSlot) {
  locateAnchors(3);
  processor->processTOF(ranging("A1", 20, {tag("T1", {1000, 1001, 1002, 1003})}));
  // A1 reports twice in this cycle, yet each request below names it once.
  processor->processTOF(ranging("A1", 20, {tag("T1", {1000, 1001, 1002, 1003})}));
  processor->processTOF(ranging("A2", 20, {tag("T1", {2000, 2001, 2002, 2003})}));
  processor->processTOF(ranging("A3", 20, {tag("T1", {3000, 3001, 3002, 3003})}));
  processor->processTOF(ranging("A1", 21, {}));

  const auto requests = requestsFor("T1");
  // Every anchor reported four values, so there are four slots, and the request for slot n carries
  // the nth value of each anchor, counted from 0.
  ASSERT_EQ(requests.size(), 4u);
  for (int slot = 0; slot < 4; ++slot) {
    const WorkerRequest& r = requests[static_cast<std::size_t>(slot)];
    EXPECT_EQ(r.row, slot);
    EXPECT_EQ(r.cycleID, 20);
    EXPECT_FALSE(r.isCalledForAnchor);
    EXPECT_EQ(r.recalculate, 0);
    ASSERT_EQ(r.part_anchors, (std::vector<std::string>{"A1", "A2", "A3"}));
    ASSERT_EQ(r.anchorsLoc.size(), 3u);
    EXPECT_EQ(r.anchorsLoc[1], (AnchorLocation{2000.0, 1000.0, 700.0}));
  }
  // Raw values are scaled by 4.617 before they are sent: 1000 becomes 4617, and A3's last value,
  // 3003, becomes 13864.851.
  EXPECT_DOUBLE_EQ(requests[0].anchorsTof[0], 1000 * 4.617);
  EXPECT_DOUBLE_EQ(requests[3].anchorsTof[2], 3003 * 4.617);
  // The anchor records are clear for the next cycle.
  for (const AnchorInfo& info : processor->anchorInfos) {
    EXPECT_FALSE(info.heardThisCycle);
    EXPECT_TRUE(info.tagInfos.empty());
  }
}

// A tag heard by too few anchors must not cost the cycle its rows or the other tags their
// positions.
TEST_F(CommitTest, TagHeardByTooFewAnchorsKeepsTheCycleAndTheOtherTags) {
  locateAnchors(3);
  processor->seenTagIds = {};
  processor->processTOF(ranging("A1", 30, {tag("T1", {100}), tag("T2", {200})}));
  processor->processTOF(ranging("A1", 30, {tag("T1", {100}), tag("T2", {200})}));
  processor->processTOF(ranging("A2", 30, {tag("T1", {110}), tag("T2", {210})}));
  // A3 leaves out T1, which therefore has just A1 and A2, one short of the three a position needs.
  // T2 reaches three.
  processor->processTOF(ranging("A3", 30, {tag("T2", {220})}));
  ASSERT_EQ(processor->seenTagIds, (std::vector<std::string>{"T1", "T2"}));
  processor->processTOF(ranging("A1", 31, {}));

  EXPECT_TRUE(diagnostics.contains("anchors not enough"));
  // The tag that could not be solved is taken out of the list while the commit goes on to the next
  // one, so T2 must not be skipped by the removal.
  EXPECT_EQ(processor->seenTagIds, (std::vector<std::string>{"T2"}));
  EXPECT_TRUE(requestsFor("T1").empty());
  // One value per anchor fills slot 0 alone, hence a single request.
  EXPECT_EQ(requestsFor("T2").size(), 1u);
  EXPECT_EQ(processor->database.rowCount(), 32) << "both tags' rows are stored";
  EXPECT_TRUE(processor->cycleRows.empty());
}

TEST_F(CommitTest, RejectedAnchorCountsForTheCycleIdButContributesNothing) {
  locateAnchors(4);
  processor->rejectedAnchorIds = {"A4"};
  processor->processTOF(ranging("A1", 40, {tag("T1", {1})}));
  for (const char* anchor : {"A1", "A2", "A3"})
    processor->processTOF(ranging(anchor, 40, {tag("T1", {5})}));
  // The rejected anchor reports last, with a cycle id of its own.
  ProtocolTOF late = ranging("A4", 40, {tag("T1", {5})});
  // A4 is located and has a value for T1, so it would be the fourth anchor of the request if its
  // rejection were not honoured. Its record still takes the cycle id.
  processor->processTOF(late);
  EXPECT_FALSE(processor->anchorInfos[3].heardThisCycle);
  EXPECT_EQ(processor->anchorInfos[3].cycleId, 40);
  processor->processTOF(ranging("A1", 41, {}));
  ASSERT_EQ(port.requests.size(), 1u);
  EXPECT_EQ(port.requests[0].part_anchors, (std::vector<std::string>{"A1", "A2", "A3"}));
}

// Anchors that report different numbers of values: each slot's request holds exactly the
// anchors with a value in that slot, lists aligned; a slot with fewer than three sends nothing.
TEST_F(CommitTest, SlotsHoldOnlyTheAnchorsThatReportedThem) {
  locateAnchors(4);
  processor->processTOF(ranging("A1", 50, {tag("T1", {1})}));
  // A1's second packet brings the value 11 for slot 1, which its opening packet did not have. Slot
  // 0 then has four anchors, slot 1 has A1 to A3, and slot 2 has two.
  processor->processTOF(ranging("A1", 50, {tag("T1", {10, 11})}));
  processor->processTOF(ranging("A2", 50, {tag("T1", {20, 21, 22})}));
  processor->processTOF(ranging("A3", 50, {tag("T1", {30, 31, 32})}));
  processor->processTOF(ranging("A4", 50, {tag("T1", {40})}));
  processor->processTOF(ranging("A1", 51, {}));

  const auto requests = requestsFor("T1");
  ASSERT_EQ(requests.size(), 2u) << "slot 2 has only A2 and A3";
  EXPECT_EQ(requests[0].row, 0);
  EXPECT_EQ(requests[0].part_anchors, (std::vector<std::string>{"A1", "A2", "A3", "A4"}));
  EXPECT_EQ(requests[1].row, 1);
  EXPECT_EQ(requests[1].part_anchors, (std::vector<std::string>{"A1", "A2", "A3"}));
  ASSERT_EQ(requests[1].anchorsTof.size(), 3u);
  // Index 2 must be A3 in all three lists; its slot 1 value of 31 scales to 143.127. A list out of
  // step would pair a distance with the wrong anchor position.
  EXPECT_DOUBLE_EQ(requests[1].anchorsTof[2], 31 * 4.617);
  EXPECT_EQ(requests[1].anchorsLoc.size(), 3u);
}

TEST_F(CommitTest, EmptyCycleStillCommitsAnEmptyBatch) {
  // Called directly, without a packet of a new cycle, so the commit runs with no rows and no tags
  // and leaves the period counter at 0.
  processor->saveDataAndResetRows();
  EXPECT_EQ(processor->database.rowCount(), 0);
  EXPECT_EQ(processor->periodCounter, 0);
}

}  // namespace
}  // namespace velk::testing
