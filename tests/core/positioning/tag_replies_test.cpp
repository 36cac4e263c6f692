#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/store/sqlite_handle.h"
#include "core/store/store_fixtures.h"
#include "core/store/store_readback.h"
#include "positioning_fixture.h"

namespace velk::testing {
namespace {

class TagReplyTest : public PositioningTest {
 protected:
  // A tag request and its answer.
  struct Solved {
    TagPositionRequest asked;
    TagPositionReply answer;
  };

  // A tag reply solved at (x, y) from anchors on a line, measured distances exact unless bent.
  static Solved tagReply(int anchors, double x, double y, int resolves = 0) {
    TagPositionRequest reply;
    reply.id = 40;
    reply.cycleId = 12;
    for (int i = 0; i < anchors; ++i) {
      const double ax = 1000.0 * i;
      const double ay = 2000.0;
      reply.anchorPositions.push_back({ax, ay, 700.0});
      reply.anchorDistances.push_back(std::hypot(x - ax, y - ay));
      reply.anchorIds.push_back("A" + std::to_string(i));
    }
    reply.tagId = "T1";
    reply.slot = 2;
    reply.resolves = resolves;
    TagPositionReply answer;
    answer.answers = reply.id;
    answer.result = {x, y, 650.0};
    return Solved{reply, answer};
  }

  void hand(const Solved& solved) { positioning.handleReply(solved.asked, solved.answer); }

  void storeRowsForCycle12() {
    assembly.addRanging(ranging("A0", 12, {tag("T1", {1})}));
    // Commits at once instead of waiting for a packet of the next cycle, so the rows are in the
    // store before a reply tries to update them.
    assembly.commit();
  }
};

TEST_F(TagReplyTest, ResidualOfExactly300IsNoOutlierButAboveIs) {
  storeRowsForCycle12();
  Solved exact = tagReply(5, 1500.0, 400.0);
  exact.asked.anchorDistances[3] += 300.0;
  hand(exact);
  EXPECT_TRUE(port.requests.empty());
  ASSERT_EQ(positioning.positions().size(), 1u);

  Solved above = tagReply(5, 1500.0, 400.0);
  above.asked.anchorDistances[3] += 300.1;
  hand(above);
  ASSERT_EQ(port.requests.size(), 1u);
  EXPECT_EQ(port.tagRequests()[0].anchorIds, (std::vector<std::string>{"A0", "A1", "A2", "A4"}));
}

TEST_F(TagReplyTest, AcceptedReplyStoresTheRawPositionInItsSlotRow) {
  storeRowsForCycle12();
  hand(tagReply(4, 1234.9, -567.8));
  ASSERT_EQ(positioning.positions().size(), 1u);
  const TagPosition position = positioning.positions()[0];
  EXPECT_EQ(position.tagId, "T1");
  EXPECT_EQ(position.x, 1234.9);
  EXPECT_EQ(position.y, -567.8);
  EXPECT_EQ(position.cycleId, 12);
  ASSERT_EQ(events.stored.size(), 1u);
  const StoredRawPosition& stored = events.stored[0];
  EXPECT_EQ(stored.cycleId, 12);
  EXPECT_EQ(stored.periodId, 7);
  EXPECT_EQ(stored.xu, 1234);
  EXPECT_EQ(stored.yu, -567);
  EXPECT_EQ(stored.zu, 650);
  EXPECT_EQ(stored.anchorsUsed, (std::vector<std::string>{"A0", "A1", "A2", "A3"}));
  for (const MeasurementRow& row : StoreReadback::allRows(store)) {
    if (row.periodId == 7) {
      EXPECT_EQ(row.xu, 1234);
      EXPECT_EQ(row.yu, -567);
      EXPECT_EQ(row.zu, 650);
    } else {
      EXPECT_FALSE(row.xu.has_value());
    }
  }

  // A later reply replaces the position and its cycle.
  Solved later = tagReply(4, 10.0, 20.0);
  later.asked.cycleId = 13;
  hand(later);
  ASSERT_EQ(positioning.positions().size(), 1u);
  EXPECT_EQ(positioning.positions()[0].x, 10.0);
  EXPECT_EQ(positioning.positions()[0].y, 20.0);
  EXPECT_EQ(positioning.positions()[0].cycleId, 13);
  EXPECT_EQ(events.accepted,
            (std::vector<std::pair<std::string, std::int64_t>>{{"T1", 12}, {"T1", 13}}));
}

// Each re-send drops the lowest outlying anchor; never fewer than four anchors, at most three
// solves in all.
TEST_F(TagReplyTest, ResendChainDependsOnAnchorCountAndSolveNumber) {
  struct Case {
    int anchors;
    int resolves;
    bool resent;
  };
  for (const Case& c : {Case{4, 0, false}, Case{5, 0, true}, Case{5, 1, true}, Case{6, 0, true},
                        Case{6, 1, true}, Case{6, 2, false}}) {
    port.requests.clear();
    diagnostics.clear();
    Solved reply = tagReply(c.anchors, 1500.0, 400.0, c.resolves);
    reply.asked.anchorDistances[1] += 900.0;
    reply.asked.anchorDistances[2] += 900.0;
    reply.answer.start = Timestamp{} + std::chrono::seconds(7);
    reply.answer.end = Timestamp{} + std::chrono::seconds(8);
    hand(reply);
    ASSERT_EQ(port.requests.size(), c.resent ? 1u : 0u) << c.anchors << "/" << c.resolves;
    if (!c.resent) continue;
    const TagPositionRequest again = port.tagRequests()[0];  // a copy: the list is a temporary
    EXPECT_EQ(again.resolves, c.resolves + 1);
    EXPECT_EQ(again.anchorIds.size(), static_cast<std::size_t>(c.anchors - 1));
    EXPECT_EQ(again.anchorPositions.size(), again.anchorIds.size());
    EXPECT_EQ(again.anchorDistances.size(), again.anchorIds.size());
    EXPECT_EQ(again.anchorIds[1], "A2") << "the lowest outlier, A1, is dropped";
    EXPECT_NE(again.id, reply.asked.id) << "a request sent again is a new request";
    // Its line shows it as it goes again, with the last solve's times and result.
    EXPECT_EQ(again.start, reply.answer.start);
    EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{again.toString(reply.answer)});
  }
  EXPECT_TRUE(positioning.positions().empty()) << "nothing stored for outlying replies";
  EXPECT_TRUE(events.accepted.empty());
}

TEST_F(TagReplyTest, NotANumberIsDroppedAndABadSlotIsReported) {
  Solved nan = tagReply(4, 1.0, 2.0);
  nan.answer.result = {std::nan(""), 2.0, 0.0};
  hand(nan);
  EXPECT_TRUE(positioning.positions().empty());
  EXPECT_TRUE(events.accepted.empty());

  Solved badSlot = tagReply(4, 1.0, 2.0);
  badSlot.asked.slot = 4;
  hand(badSlot);
  EXPECT_TRUE(diagnostics.contains("tag position not stored for T1 in cycle 12"));
  EXPECT_EQ(events.lost, (std::vector<std::string>{"T1"}));
  EXPECT_TRUE(events.stored.empty());
}

// A solution exactly at the origin is skipped by the table, which then asks nothing of its slot:
// a slot without a period row must still be refused, never looked up.
TEST_F(TagReplyTest, OriginInASlotWithoutAPeriodRowIsReportedLost) {
  for (const int slot : {4, 15, 63, -1}) {
    Solved origin = tagReply(4, 0.0, 0.0);
    origin.asked.slot = slot;
    hand(origin);
  }
  EXPECT_EQ(events.lost.size(), 4u);
  EXPECT_TRUE(events.stored.empty());
  EXPECT_TRUE(diagnostics.contains("updateXuYu: row 63 is not 0 to 3"));
}

// An update the table refuses is a lost position: nobody is told it was stored.
TEST_F(TagReplyTest, APositionTheTableRefusedIsNotReportedStored) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("velk-refused-position-" + std::to_string(::getpid()) + ".velk");
  std::filesystem::remove(path);
  {
    MeasurementStore session(diagnostics, StoreLocation{path, SessionSync::Fast});
    TagPositioning onSession{session, diagnostics, solver, events};
    session.insertData(test::cycleRows(12, "T1"));
    session.flush();  // the rows in the file, where the update has to go
    {
      // Another program's trigger refuses the update.
      SqliteConnection other;
      other.open(path.c_str(), SQLITE_OPEN_READWRITE);
      other.execute(
          "CREATE TRIGGER refuse BEFORE UPDATE OF xu ON tof_data_table "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    const Solved solved = tagReply(4, 1500.0, 900.0);
    onSession.handleReply(solved.asked, solved.answer);
  }
  EXPECT_EQ(events.accepted.size(), 1u);
  EXPECT_TRUE(events.stored.empty());
  EXPECT_EQ(events.lost, (std::vector<std::string>{"T1"}));
  EXPECT_TRUE(diagnostics.contains("updateXuYu failed"));
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

}  // namespace
}  // namespace velk::testing
