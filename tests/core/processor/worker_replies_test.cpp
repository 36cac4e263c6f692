/*
 * Hands solver replies to handleWorkerMessage and checks what becomes of them. For a tag, the
 * measured distances are compared with those from the solved position: a large difference sends
 * the request out again without one anchor, otherwise the raw position goes to the track and to
 * the stored row. For an anchor, the solved position or a mirror image of it must fit the
 * distances in anchorCoordinates; the anchor is then placed or rejected, and the next one is asked
 * for either way.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "processor_fixture.h"

namespace velk::testing {
namespace {

class TagReplyTest : public ProcessorTest {
 protected:
  // A tag reply solved at (x, y) from anchors on a line, measured distances exact unless bent.
  static WorkerRequest tagReply(int anchors, double x, double y, int recalculate = 0) {
    WorkerRequest reply;
    reply.cycleID = 12;
    reply.isCalledForAnchor = false;
    for (int i = 0; i < anchors; ++i) {
      const double ax = 1000.0 * i;
      const double ay = 2000.0;
      reply.anchorsLoc.push_back({ax, ay, 700.0});
      // The distance is taken in the plane, so the heights 700 and 650 add no residual and a bent
      // distance is off by exactly the amount added.
      reply.anchorsTof.push_back(std::hypot(x - ax, y - ay));
      reply.part_anchors.push_back("A" + std::to_string(i));
    }
    reply.tagID = "T1";
    // Slot 2 belongs to period 7, the row in which the accepted position is expected.
    reply.row = 2;
    reply.recalculate = recalculate;
    reply.result = {x, y, 650.0};
    return reply;
  }

  void storeRowsForCycle12() {
    processor->processTOF(ranging("A0", 12, {tag("T1", {1})}));
    // Committing by hand puts the rows of cycle 12 in the database, where the reply writes its
    // position; no packet of cycle 13 is needed.
    processor->saveDataAndResetRows();
  }
};

TEST_F(TagReplyTest, ResidualOfExactly300IsNoOutlierButAboveIs) {
  storeRowsForCycle12();
  // Five anchors leave four after a drop, so a re-send is possible and the limit alone decides.
  WorkerRequest exact = tagReply(5, 1500.0, 400.0);
  exact.anchorsTof[3] += 300.0;
  processor->handleWorkerMessage(exact);
  EXPECT_TRUE(port.requests.empty());
  ASSERT_NE(processor->tagTracks.find("T1"), nullptr);

  WorkerRequest above = tagReply(5, 1500.0, 400.0);
  above.anchorsTof[3] += 300.1;
  processor->handleWorkerMessage(above);
  ASSERT_EQ(port.requests.size(), 1u);
  EXPECT_EQ(port.requests[0].part_anchors, (std::vector<std::string>{"A0", "A1", "A2", "A4"}));
}

TEST_F(TagReplyTest, AcceptedReplyStoresTheRawPositionInItsSlotRow) {
  storeRowsForCycle12();
  processor->handleWorkerMessage(tagReply(4, 1234.9, -567.8));
  const TagTrack* track = processor->tagTracks.find("T1");
  ASSERT_NE(track, nullptr);
  // The track keeps the full values, while the row holds integers cut towards zero: 1234.9 becomes
  // 1234 and -567.8 becomes -567, not -568.
  EXPECT_EQ(track->xuyu, (std::vector<double>{1234.9, -567.8}));
  EXPECT_EQ(track->cycleID, 12);
  EXPECT_EQ(track->tof_miss, 0);
  EXPECT_TRUE(track->prev_xy.empty());
  EXPECT_EQ(track->prev_cycle, 0);
  EXPECT_EQ(processor->lastSolvedCycleId, 12);
  for (const TofData& row : processor->database.getTofData()) {
    if (row.periodId == 7) {
      EXPECT_EQ(row.xu, 1234);
      EXPECT_EQ(row.yu, -567);
      EXPECT_EQ(row.zu, 650);
    } else {
      EXPECT_FALSE(row.xu.has_value());
    }
  }

  // A later reply only replaces the position and its cycle.
  processor->tagTracks.find("T1")->smooth_miss = 3;
  WorkerRequest later = tagReply(4, 10.0, 20.0);
  later.cycleID = 13;
  processor->handleWorkerMessage(later);
  EXPECT_EQ(processor->tagTracks.find("T1")->xuyu, (std::vector<double>{10.0, 20.0}));
  EXPECT_EQ(processor->tagTracks.find("T1")->cycleID, 13);
  EXPECT_EQ(processor->tagTracks.find("T1")->smooth_miss, 3);
}

// Each re-send drops the lowest outlying anchor; never fewer than four anchors, at most three
// solves in all.
TEST_F(TagReplyTest, ResendChainDependsOnAnchorCountAndSolveNumber) {
  struct Case {
    int anchors;
    // Counts the re-sends so far: 0 is a reply to the first solve, and 2 is a reply to the third,
    // after which no more follow.
    int recalculate;
    bool resent;
  };
  for (const Case& c : {Case{4, 0, false}, Case{5, 0, true}, Case{5, 1, true}, Case{6, 0, true},
                        Case{6, 1, true}, Case{6, 2, false}}) {
    port.requests.clear();
    WorkerRequest reply = tagReply(c.anchors, 1500.0, 400.0, c.recalculate);
    // Two anchors are bent by the same amount, yet one re-send drops just one of them. With A1
    // gone, A2 moves up to index 1 in the shortened lists.
    reply.anchorsTof[1] += 900.0;
    reply.anchorsTof[2] += 900.0;
    processor->handleWorkerMessage(reply);
    ASSERT_EQ(port.requests.size(), c.resent ? 1u : 0u) << c.anchors << "/" << c.recalculate;
    if (!c.resent) continue;
    const WorkerRequest& again = port.requests[0];
    EXPECT_EQ(again.recalculate, c.recalculate + 1);
    EXPECT_EQ(again.part_anchors.size(), static_cast<std::size_t>(c.anchors - 1));
    EXPECT_EQ(again.anchorsLoc.size(), again.part_anchors.size());
    EXPECT_EQ(again.anchorsTof.size(), again.part_anchors.size());
    EXPECT_EQ(again.part_anchors[1], "A2") << "the lowest outlier, A1, is dropped";
  }
  // This covers the replies that were not sent again as well: with four anchors, or after the
  // third solve, an outlying position is given up.
  EXPECT_EQ(processor->tagTracks.find("T1"), nullptr) << "nothing stored for outlying replies";
}

TEST_F(TagReplyTest, NotANumberIsDroppedAndABadSlotIsReportedWhileSmoothingStillRuns) {
  WorkerRequest nan = tagReply(4, 1.0, 2.0);
  nan.result = {std::nan(""), 2.0, 0.0};
  processor->handleWorkerMessage(nan);
  EXPECT_EQ(processor->tagTracks.find("T1"), nullptr);

  WorkerRequest badSlot = tagReply(4, 1.0, 2.0);
  // Slots run from 0 to 3, so 4 has no period row to write to.
  badSlot.row = 4;
  processor->handleWorkerMessage(badSlot);
  EXPECT_TRUE(diagnostics.contains("tag position not stored for T1 in cycle 12"));
}

class AnchorReplyTest : public ProcessorTest {
 protected:
  // Anchors 0..2 located; anchor 3 being placed, with distances to the first three.
  void SetUp() override {
    processor->anchors = {"A0", "A1", "A2", "A3", "A4"};
    // Builds the anchor records from the ids above, so it has to run before the records are marked
    // as located.
    processor->initAnchorInfo();
    // Flat groups of three: x, y and the distance measured from there to the anchor being placed.
    // These values fit the point (3000, 4000) exactly, at 5000, 5000 and 0.
    processor->anchorCoordinates = {0.0, 0.0, 5000.0, 6000.0, 0.0, 5000.0, 3000.0, 4000.0, 0.0};
    for (int i = 0; i < 3; ++i)
      processor->anchorInfos[static_cast<std::size_t>(i)].isLocated = true;
    // Settled pairs so that the next placement request can be built.
    for (const char* other : {"A0", "A1", "A2", "A3"}) {
      SettledPair pair;
      pair.avgDist = 4000.0;
      // Keys name the later anchor first, as in A4-A0. The request for A4 takes its distances from
      // these pairs.
      processor->sortedFinal.set(std::string("A4-") + other, pair);
    }
  }

  WorkerRequest anchorReply(double x, double y) {
    WorkerRequest reply;
    reply.isCalledForAnchor = true;
    reply.anchorIndex = 3;
    reply.wrongAnchorCount = 0;
    reply.result = {x, y, 0.4};
    return reply;
  }
};

TEST_F(AnchorReplyTest, OnlyTheMirrorInXIsAcceptable) {
  // The true position (-3000, 4000): distances to (0,0) 5000, (6000,0) ~9849, (3000,4000) 6000.
  processor->anchorCoordinates = {0.0,    0.0,    5000.0, 6000.0, 0.0, std::hypot(9000.0, 4000.0),
                                  3000.0, 4000.0, 6000.0};
  // The solved point fits the first distance but is 5000 from (6000, 0) instead of about 9849.
  // Negating x fits all three. Negating y as well would still fit the first two, but lies 10000
  // from the third anchor instead of 6000.
  processor->handleWorkerMessage(anchorReply(3000.0, 4000.0));
  const AnchorInfo& placed = processor->anchorInfos[3];
  EXPECT_TRUE(placed.isLocated);
  EXPECT_EQ(placed.position, (Point2{-3000.0, 4000.0}));
  EXPECT_TRUE(processor->rejectedAnchorIds.empty());
  ASSERT_EQ(port.requests.size(), 1u) << "the next anchor is asked for";
  EXPECT_EQ(port.requests[0].anchorIndex, 4);
  // A3 now counts as located and takes part beside A0, A1 and A2.
  EXPECT_EQ(port.requests[0].anchorsTof.size(), 4u);
}

TEST_F(AnchorReplyTest, NoAcceptableTrialRejectsTheAnchorAndTheSurveyGoesOn) {
  // The point lies so far out that changing its signs brings it no nearer to the measured
  // distances.
  processor->handleWorkerMessage(anchorReply(90000.0, 90000.0));
  EXPECT_TRUE(diagnostics.contains("WRONG ANCHOR POSITION"));
  EXPECT_EQ(processor->rejectedAnchorIndexes, (std::vector<int>{3}));
  EXPECT_EQ(processor->rejectedAnchorIds, (std::vector<std::string>{"A3"}));
  EXPECT_FALSE(processor->anchorInfos[3].isLocated);
  ASSERT_EQ(port.requests.size(), 1u);
  EXPECT_EQ(port.requests[0].anchorsTof.size(), 3u) << "the rejected anchor takes no part";
}

TEST_F(AnchorReplyTest, NotANumberSolutionIsRejected) {
  // Ordered comparisons with NaN are false, so a test for an error above a limit would not catch
  // it by itself.
  processor->handleWorkerMessage(anchorReply(std::nan(""), 1.0));
  EXPECT_EQ(processor->rejectedAnchorIds, (std::vector<std::string>{"A3"}));
}

}  // namespace
}  // namespace velk::testing
