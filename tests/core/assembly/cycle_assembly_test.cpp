/*
 * These tests feed built ranging and inertial packets to a CycleAssembly and check its open rows,
 * the cycles it commits and what reaches the store. A tag has one row per period, 16 a cycle,
 * keyed tag-period-cycle; anchor-to-anchor rows have "a2a" in the key. Each ranging packet takes
 * the next period of the open cycle. A ranging or accelerometer packet with another cycle id first
 * commits the open rows through the callback, so a test must send one more packet to see a cycle
 * stored.
 */
#include "core/assembly/cycle_assembly.h"

#include <gtest/gtest.h>

#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/store_readback.h"
#include "support/packet_builders.h"

namespace velk::testing {
namespace {

// An assembly whose committed cycles are stored as the pipeline stores them, and kept.
class AssemblyTest : public ::testing::Test {
 protected:
  // Null when no open row has exactly this key, which some tests use to check that a packet made
  // no row.
  const RowValues* row(const std::string& key) const { return assembly.openRows().find(key); }

  // Keys come in table order, not sorted, so front() shows which row was placed first.
  std::vector<std::string> keys() const {
    std::vector<std::string> result;
    for (const auto& [key, value] : assembly.openRows()) result.push_back(key);
    return result;
  }

  // Order matters here: the assembly is built from the diagnostics and the store, and its callback
  // uses the store and the committed list, so it is declared last and destroyed first.
  CapturedDiagnostics diagnostics;
  MeasurementStore store{diagnostics};
  std::vector<CommittedCycle> committed;
  CycleAssembly assembly{store, diagnostics, [this](const CommittedCycle& cycle) {
                           committed.push_back(cycle);
                           store.insertData(cycle.rows);
                         }};
};

TEST_F(AssemblyTest, CycleOpeningPacketBuildsA2ARowFirstThenSixteenRowsPerTag) {
  assembly.addRanging(ranging("A1", 7, {tag("T1", {10, 11, 12, 13}), tag("T2", {20})}, "A2"));

  const auto k = keys();
  // All 16 rows of a tag are made at once, though this packet fills just period 0. After the one
  // anchor-to-anchor row, T1 has places 1 to 16 and T2 starts at 17.
  ASSERT_EQ(k.size(), 1u + 16u + 16u);
  EXPECT_EQ(k.front(), "A2-0-a2a-7");
  EXPECT_EQ(k[1], "T1-0-7");
  EXPECT_EQ(k[16], "T1-15-7");
  EXPECT_EQ(k[17], "T2-0-7");

  const auto* peerRanging = row("A2-0-a2a-7");
  // The row belongs to the peer, A2, and names the sending anchor, A1, in dida2a. Tag rows name
  // the sender there too.
  EXPECT_EQ(valueOf(peerRanging->did), "A2");
  EXPECT_EQ(valueOf(peerRanging->dida2a), "A1");
  // The period stands in the key but not in the row's own field.
  EXPECT_FALSE(peerRanging->periodId.has_value());
  // The four anchor-to-anchor values go to columns 1, 2, 7 and 8, not to the first four as a tag's
  // would.
  EXPECT_EQ(valueOf(peerRanging->tof1), 100);
  EXPECT_EQ(valueOf(peerRanging->tof2), 101);
  EXPECT_EQ(valueOf(peerRanging->tof7), 102);
  EXPECT_EQ(valueOf(peerRanging->tof8), 103);
  EXPECT_EQ(valueOf(peerRanging->arrsi), 0xA);  // low nibble of the block's signal byte
  EXPECT_EQ(valueOf(peerRanging->trssi), 0x5);

  const auto* p0 = row("T1-0-7");
  EXPECT_EQ(valueOf(p0->dida2a), "A1");
  EXPECT_EQ(valueOf(p0->tof4), 13);
  EXPECT_TRUE(absentOrNull(p0->tof5));
  EXPECT_TRUE(absentOrNull(p0->arrsi));  // no signal values when the packet opens the cycle
  EXPECT_TRUE(absentOrNull(row("T1-1-7")->dida2a));
  // The counter is the period the next ranging packet will fill.
  EXPECT_EQ(assembly.periodCounter(), 1);
  EXPECT_EQ(assembly.currentCycleId(), 7);
}

TEST_F(AssemblyTest, SameCyclePacketFillsNextPeriodWithSignalsAndPutsItsA2ARowFirst) {
  assembly.addRanging(ranging("A1", 7, {tag("T1", {10})}, "A2"));
  assembly.addRanging(ranging("A2", 7, {tag("T1", {30, 31}, 3, 9)}, "A3"));

  // Each new anchor-to-anchor row goes in front of the earlier ones, so the newest leads.
  EXPECT_EQ(keys().front(), "A3-1-a2a-7");
  EXPECT_EQ(keys()[1], "A2-0-a2a-7");
  const auto* p1 = row("T1-1-7");
  EXPECT_EQ(valueOf(p1->dida2a), "A2");
  EXPECT_EQ(valueOf(p1->tof1), 30);
  EXPECT_EQ(valueOf(p1->tof2), 31);
  EXPECT_EQ(valueOf(p1->trssi), 3);
  EXPECT_EQ(valueOf(p1->arrsi), 9);
  EXPECT_EQ(assembly.periodCounter(), 2);
}

TEST_F(AssemblyTest, TwelveValuesAtMostAreKept) {
  std::vector<int> fifteen;
  for (int i = 1; i <= 15; ++i) fifteen.push_back(i);
  // Values 13 to 15 are dropped; they do not run over into column 13 or the next period.
  assembly.addRanging(ranging("A1", 3, {tag("T1", fifteen)}));
  EXPECT_EQ(valueOf(row("T1-0-3")->tof12), 12);
  EXPECT_TRUE(absentOrNull(row("T1-0-3")->tof13));
}

// Keys are matched exactly: cycle 5 must never reach the row of cycle 50, whose key
// "T-0-50" begins with "T-0-5".
TEST_F(AssemblyTest, RowLookupMatchesKeysExactly) {
  // This opens cycle 50 with rows for T. The gyroscope frame below changes the id to 5 and leaves
  // those rows open, the one state in which a prefix match could pick the wrong row.
  const InertialPacket accel = inertial("T", 50, 48);
  assembly.addInertial(accel, InertialSensor::Accelerometer);
  // A gyroscope frame of cycle 5 moves the open cycle id without a commit.
  const InertialPacket gyro = inertial("X", 5, 48);
  assembly.addInertial(gyro, InertialSensor::Gyroscope);
  ASSERT_EQ(assembly.currentCycleId(), 5);
  // As cycle 5 is already the current id, this packet opens nothing and looks for "T-0-5", which
  // does not exist, so the 99 must be dropped.
  assembly.addRanging(ranging("A1", 5, {tag("T", {99})}));
  EXPECT_TRUE(absentOrNull(row("T-0-50")->dida2a));
  EXPECT_TRUE(absentOrNull(row("T-0-50")->tof1));
}

TEST_F(AssemblyTest, AccelerometerFrameReplacesRowsAndGyroMagnetometerOnlyAdd) {
  assembly.addRanging(ranging("A1", 4, {tag("T1", {10})}));
  // Values are dealt out three to a period as x, y and z: period 12 gets 37, 38 and 39, and period
  // 13 gets only 40, as x. A full frame has 48 values, 16 times three.
  const InertialPacket accel = inertial("T1", 4, 40);
  assembly.addInertial(accel, InertialSensor::Accelerometer);
  EXPECT_TRUE(absentOrNull(row("T1-0-4")->tof1)) << "ranging values are lost";
  EXPECT_EQ(valueOf(row("T1-0-4")->ax), 1);
  EXPECT_EQ(valueOf(row("T1-12-4")->az), 39);
  EXPECT_EQ(valueOf(row("T1-13-4")->ax), 40);
  EXPECT_TRUE(absentOrNull(row("T1-13-4")->ay));
  EXPECT_TRUE(absentOrNull(row("T1-14-4")->ax));

  // The last argument is the first value, 1 by default. Period 2 starts six values in, so gx is
  // 100 + 6, mz is 200 + 8 and ax stays 1 + 6.
  const InertialPacket gyro = inertial("T1", 4, 48, 100);
  assembly.addInertial(gyro, InertialSensor::Gyroscope);
  const InertialPacket magneto = inertial("T1", 4, 48, 200);
  assembly.addInertial(magneto, InertialSensor::Magnetometer);
  EXPECT_EQ(valueOf(row("T1-2-4")->gx), 106);
  EXPECT_EQ(valueOf(row("T1-2-4")->mz), 208);
  EXPECT_EQ(valueOf(row("T1-2-4")->ax), 7);

  const std::size_t before = assembly.openRows().size();
  const InertialPacket stranger = inertial("T9", 4, 48);
  assembly.addInertial(stranger, InertialSensor::Gyroscope);
  EXPECT_EQ(assembly.openRows().size(), before) << "a gyroscope frame never creates rows";
}

TEST_F(AssemblyTest, CycleOpenedByAccelerometerFillsPeriodZeroOnFirstRangingPacket) {
  const InertialPacket accel = inertial("T1", 9, 48);
  assembly.addInertial(accel, InertialSensor::Accelerometer);
  // The cycle is already open, so this packet fills rows but makes none: T1 keeps its
  // accelerometer values beside the new tof1, and T2, absent from the accelerometer frame, gets
  // nothing.
  assembly.addRanging(ranging("A1", 9, {tag("T1", {55}), tag("T2", {66})}));
  EXPECT_EQ(valueOf(row("T1-0-9")->tof1), 55);
  EXPECT_EQ(valueOf(row("T1-0-9")->ax), 1);
  EXPECT_EQ(row("T2-0-9"), nullptr) << "tags without rows are skipped";
}

TEST_F(AssemblyTest, SeventeenthPacketFindsNoPeriodButKeepsItsA2ARow) {
  assembly.addRanging(ranging("A1", 2, {tag("T1", {1})}));
  // Packet k fills period k with k + 1, so period 15 ends with 16 and the counter stands at 16.
  for (int k = 1; k < 16; ++k) assembly.addRanging(ranging("A1", 2, {tag("T1", {k + 1})}));
  const std::size_t rows = assembly.openRows().size();
  // There is no period 16, so the 77 is written nowhere and must not overwrite period 15; the one
  // added row is A9's.
  assembly.addRanging(ranging("A1", 2, {tag("T1", {77})}, "A9"));
  EXPECT_EQ(assembly.openRows().size(), rows + 1);
  EXPECT_EQ(keys().front(), "A9-16-a2a-2");
  EXPECT_EQ(valueOf(row("T1-15-2")->tof1), 16);
}

TEST_F(AssemblyTest, ImpactsAreWrittenToThePreviousCyclesLastPeriodOncePerTagEntry) {
  assembly.addRanging(ranging("A1", 9, {tag("T1", {1})}));
  RangingPacket opening = ranging("A1", 10, {tag("T1", {1})});
  assembly.addRanging(opening);  // commits cycle 9
  RangingPacket withImpact = ranging("A2", 10, {tag("T1", {2})});
  // The impact comes with cycle 10 but belongs to a row of cycle 9, so cycle 9 must already be in
  // the store when this packet is added.
  withImpact.impacts = {TagImpact{"T1", 4, 200}};
  assembly.addRanging(withImpact);

  int hits = 0;
  // Scanning every stored row also catches an impact written twice or to the wrong period.
  for (const MeasurementRow& stored : StoreReadback::allRows(store)) {
    if (stored.class_) {
      ++hits;
      EXPECT_EQ(stored.cycleId, 9);
      EXPECT_EQ(stored.periodId, 15);
      EXPECT_EQ(*stored.params, "HCO: 4, MBY: 200");
    }
  }
  EXPECT_EQ(hits, 1);
}

TEST_F(AssemblyTest, AccelerometerFrameOfANewCycleCommits) {
  assembly.addRanging(ranging("A1", 1, {tag("T1", {5})}));
  // The id moves to 2, but no row has that cycle, so nothing is added and cycle 1 stays open until
  // the accelerometer frame commits its 16 rows. Cycle 3's own rows are still open then.
  assembly.addInertial(inertial("T1", 2, 48), InertialSensor::Gyroscope);
  EXPECT_EQ(StoreReadback::rowCount(store), 0) << "gyroscope frames never commit";
  assembly.addInertial(inertial("T1", 3, 48), InertialSensor::Accelerometer);
  EXPECT_EQ(StoreReadback::rowCount(store), 16);
}

TEST_F(AssemblyTest, EmptyCycleStillCommitsAnEmptyBatch) {
  // The callback is called even without rows, so whatever receives committed cycles must accept an
  // empty one.
  assembly.commit();
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_TRUE(committed[0].rows.empty());
  EXPECT_EQ(StoreReadback::rowCount(store), 0);
  EXPECT_EQ(assembly.periodCounter(), 0);
}

// A broken-off stream's open cycle is forgotten, not committed; the next stream starts as the
// first one did, even when it continues the same cycle id.
TEST_F(AssemblyTest, DroppedOpenCycleIsNeverCommittedAndTheNextFrameStartsAfresh) {
  assembly.addRanging(ranging("A1", 9, {tag("T1", {5})}, "A2"));
  assembly.addRanging(ranging("A1", 9, {tag("T1", {6})}));
  // Not zero: the first packet already committed the empty cycle before it.
  const std::size_t committedBefore = committed.size();

  // The result is the number of rows dropped: one anchor-to-anchor row and T1's 16. The second
  // packet only filled period 1.
  EXPECT_EQ(assembly.dropOpenCycle(), 17u);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"port lost: open cycle 9 dropped"});
  EXPECT_TRUE(assembly.openRows().empty());
  EXPECT_EQ(assembly.periodCounter(), 0);
  EXPECT_EQ(committed.size(), committedBefore);

  // Nothing open: nothing to say.
  EXPECT_EQ(assembly.dropOpenCycle(), 0u);
  EXPECT_EQ(diagnostics.lines().size(), 1u);

  // Dropping must forget the cycle id too. Were 9 still current, this packet would count as a
  // later one of the cycle, find no rows and be lost.
  assembly.addRanging(ranging("A1", 9, {tag("T1", {7})}));
  ASSERT_NE(row("T1-0-9"), nullptr) << "a packet of the dropped cycle's id opens a cycle again";
  EXPECT_EQ(valueOf(row("T1-0-9")->tof1), 7);
  // A packet without tags is enough to commit the cycle before it. The store then has the 16 new
  // rows and none of the 17 dropped.
  assembly.addRanging(ranging("A1", 10, {}));
  EXPECT_EQ(StoreReadback::rowCount(store), 16) << "only the rows after the drop are stored";
}

// A committed cycle carries its rows in table order: the anchor-to-anchor row leads.
TEST_F(AssemblyTest, CommittedCycleHoldsTheRowsInOrder) {
  assembly.addRanging(ranging("A1", 1, {tag("T1", {5})}, "A2"));
  assembly.addRanging(ranging("A1", 2, {}));
  ASSERT_EQ(committed.size(), 2u) << "the first packet commits the empty cycle before it";
  ASSERT_EQ(committed[1].rows.size(), 17u);
  EXPECT_EQ(valueOf(committed[1].rows.front().did), "A2");
  EXPECT_EQ(valueOf(committed[1].rows[1].did), "T1");
  EXPECT_TRUE(assembly.openRows().empty());
  // A packet without tags still uses up a period, here period 0 of cycle 2.
  EXPECT_EQ(assembly.periodCounter(), 1);
}

// What anchors heard is recorded only for the anchors listened to, only from packets that found
// the tag's period row, and never from the packet that opened the cycle.
TEST_F(AssemblyTest, HearingsAreRecordedForListenedAnchorsOnly) {
  assembly.addRanging(ranging("A1", 5, {tag("T1", {1})}));
  assembly.addRanging(ranging("A1", 5, {tag("T1", {2})}));  // before listening: not recorded
  // Listening takes effect in the middle of a cycle, for the packets that follow.
  assembly.listenTo({"A1", "A2"});
  // T9 was not in the opening packet, so it has no period row and its values are not a hearing,
  // though A2 is listened to.
  assembly.addRanging(ranging("A2", 5, {tag("T1", {30, 31}), tag("T9", {4})}));
  assembly.addRanging(ranging("A3", 5, {tag("T1", {40})}));  // not listened to
  assembly.addRanging(ranging("A1", 5, {tag("T1", {50})}));
  assembly.addRanging(ranging("A1", 6, {tag("T1", {60})}));  // opens the next cycle

  // The first entry is the empty cycle committed before cycle 5.
  ASSERT_EQ(committed.size(), 2u);
  const std::vector<AnchorHearing>& heard = committed[1].heard;
  ASSERT_EQ(heard.size(), 2u) << "T9 has no rows in the cycle";
  EXPECT_EQ(heard[0].anchorId, "A2");
  EXPECT_EQ(heard[0].tagId, "T1");
  EXPECT_EQ(heard[0].tofs, (std::vector<int>{30, 31}));
  EXPECT_EQ(heard[0].cycleId, 5);
  EXPECT_EQ(heard[1].anchorId, "A1");
  EXPECT_EQ(heard[1].tofs, (std::vector<int>{50}));

  // Commits cycle 6. Its list being empty also shows that the hearings of cycle 5 do not carry
  // over.
  assembly.addRanging(ranging("A1", 7, {}));
  EXPECT_TRUE(committed[2].heard.empty()) << "the opening packet of cycle 6 is not a hearing";
}

}  // namespace
}  // namespace velk::testing
