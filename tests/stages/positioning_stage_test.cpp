#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/positioning/robust_tag_positioning.h"
#include "core/positioning/tag_positioning.h"
#include "core/runtime/diagnostics.h"
#include "core/solver/solver_channel.h"
#include "stages/in_memory_ports.h"
#include "support/packet_builders.h"

namespace velk::stages {
namespace {

// Records what positioning tells the pipeline.
class RecordingEvents final : public PositioningEvents {
 public:
  void onTooFewAnchors(const std::string& tagId) override { tooFew.push_back(tagId); }
  void onRawPositionAccepted(const std::string& tagId, std::int64_t) override {
    accepted.push_back(tagId);
  }
  void onRawPositionStored(const StoredRawPosition& position) override {
    stored.push_back(position);
  }
  void onRawPositionLost(const std::string& tagId) override { lost.push_back(tagId); }

  std::vector<std::string> tooFew;
  std::vector<std::string> accepted;
  std::vector<StoredRawPosition> stored;
  std::vector<std::string> lost;
};

// A request and its answer solved at (x, y) from anchors on a line, every range exact.
struct Solved {
  TagPositionRequest asked;
  TagPositionReply answer;
};

Solved exactReply(double x, double y, int slot) {
  TagPositionRequest reply;
  reply.id = 3;
  reply.cycleId = 12;
  for (int i = 0; i < 4; ++i) {
    const double ax = 1000.0 * i;
    reply.anchorPositions.push_back({ax, 2000.0, 700.0});
    reply.anchorDistances.push_back(std::hypot(x - ax, y - 2000.0));
    reply.anchorIds.push_back("A" + std::to_string(i));
  }
  reply.tagId = "T1";
  reply.slot = slot;
  TagPositionReply answer;
  answer.answers = reply.id;
  answer.result = {x, y, 650.0};
  return Solved{reply, answer};
}

class TagPositioningStage : public ::testing::Test {
 protected:
  CapturedDiagnostics diagnostics;
  SolverChannel solver;
  RecordedRawPositions table;
  RecordingEvents events;
  TagPositioning positioning{table, diagnostics, solver, events};

  void hand(const Solved& solved) { positioning.handleReply(solved.asked, solved.answer); }
};

TEST_F(TagPositioningStage, AnAcceptedReplyIsWrittenToItsSlotAndToldAsStoredTruncated) {
  hand(exactReply(1234.9, -567.8, 2));
  ASSERT_EQ(table.writes.size(), 1u);
  EXPECT_EQ(table.writes[0].cycleId, 12);
  EXPECT_EQ(table.writes[0].tagId, "T1");
  EXPECT_EQ(table.writes[0].point, (Point2{1234.9, -567.8}));
  EXPECT_EQ(table.writes[0].z, 650.0);
  EXPECT_EQ(table.writes[0].slot, 2);
  ASSERT_EQ(events.stored.size(), 1u);
  EXPECT_EQ(events.stored[0].periodId, 7);
  EXPECT_EQ(events.stored[0].xu, 1234);
  EXPECT_EQ(events.stored[0].yu, -567);
  EXPECT_EQ(events.stored[0].zu, 650);
  EXPECT_TRUE(events.lost.empty());
}

TEST_F(TagPositioningStage, AWriteThatFailsOrCannotBeMadeIsToldAsLost) {
  table.failing = true;
  hand(exactReply(1500.0, 400.0, 0));
  EXPECT_EQ(events.lost, (std::vector<std::string>{"T1"}));
  EXPECT_TRUE(events.stored.empty());

  table.failing = false;
  hand(exactReply(1500.0, 400.0, 4));  // no period row for slot 4
  EXPECT_EQ(events.lost.size(), 2u);
  EXPECT_TRUE(events.stored.empty());
  EXPECT_TRUE(diagnostics.contains("tag position not stored for T1 in cycle 12: "));
  EXPECT_EQ(events.accepted.size(), 2u) << "accepted before the write, lost or not";
}

TEST(RobustPositioningStage, SolvesOnlyOnceTheCycleIsStoredAndWritesEachSlot) {
  CapturedDiagnostics diagnostics;
  RecordedRawPositions table;
  RecordingEvents events;
  RobustTagPositioning positioning{table, diagnostics, events};
  SurveyedLayout layout;
  const std::vector<Point2> anchors{{0, 0}, {6000, 0}, {6000, 5000}, {0, 5000}};
  const Point2 truth{2500.0, 1800.0};
  CommittedCycle cycle;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const std::string id = "A" + std::to_string(i);
    layout.anchors.push_back(
        SurveyedAnchor{id, anchors[i].x, anchors[i].y, static_cast<int>(i), true});
    const int units = static_cast<int>(std::lround(
        std::hypot(truth.x - anchors[i].x, truth.y - anchors[i].y) / kMmPerRangingUnit));
    cycle.heard.push_back(AnchorHearing{id, 30, "T1", {units, units}});
  }
  positioning.requestPositions(cycle, layout);
  EXPECT_TRUE(table.writes.empty()) << "nothing is solved before the rows are stored";

  EXPECT_TRUE(positioning.afterCycleStored());
  ASSERT_EQ(table.writes.size(), 2u);
  for (std::size_t slot = 0; slot < 2; ++slot) {
    EXPECT_EQ(table.writes[slot].slot, static_cast<std::int64_t>(slot));
    EXPECT_EQ(table.writes[slot].cycleId, 30);
    EXPECT_NEAR(table.writes[slot].point.x, truth.x, 10.0);
    EXPECT_NEAR(table.writes[slot].point.y, truth.y, 10.0);
  }
  EXPECT_EQ(events.stored.size(), 2u);
  EXPECT_FALSE(positioning.afterCycleStored()) << "each cycle is solved once";
}

}  // namespace
}  // namespace velk::stages
