/*
 * Feeds ranging packets and inertial frames to the fixture's processor and checks the rows it
 * keeps for the open cycle. A ranging packet of a new cycle builds sixteen period rows per tag;
 * later packets of that cycle fill one period after another, finding rows by keys of the form
 * tag-period-cycle. Frame type 5 builds rows too, while types 6 and 7 add values to rows that
 * exist. Call order matters, since periodCounter and currentCycleId carry over between calls. The
 * last two tests follow rows into the database once a later cycle commits them.
 */
#include <gtest/gtest.h>

#include "processor_fixture.h"

namespace velk::testing {
namespace {

TEST_F(ProcessorTest, CycleOpeningPacketBuildsA2ARowFirstThenSixteenRowsPerTag) {
  processor->processTOF(ranging("A1", 7, {tag("T1", {10, 11, 12, 13}), tag("T2", {20})}, "A2"));

  const auto k = keys();
  // Index 0 is the anchor-to-anchor row, 1 to 16 are T1's periods and 17 to 32 are T2's, which
  // makes 33 rows.
  ASSERT_EQ(k.size(), 1u + 16u + 16u);
  EXPECT_EQ(k.front(), "A2-0-a2a-7");
  EXPECT_EQ(k[1], "T1-0-7");
  EXPECT_EQ(k[16], "T1-15-7");
  EXPECT_EQ(k[17], "T2-0-7");

  const auto* a2a = row("A2-0-a2a-7");
  // The row belongs to the peer, A2, and dida2a names the anchor that sent the packet. The block's
  // four values go to columns 1, 2, 7 and 8 rather than 1 to 4.
  EXPECT_EQ(valueOf(a2a->did), "A2");
  EXPECT_EQ(valueOf(a2a->dida2a), "A1");
  EXPECT_FALSE(a2a->periodId.has_value());
  EXPECT_EQ(valueOf(a2a->tof1), 100);
  EXPECT_EQ(valueOf(a2a->tof2), 101);
  EXPECT_EQ(valueOf(a2a->tof7), 102);
  EXPECT_EQ(valueOf(a2a->tof8), 103);
  EXPECT_EQ(valueOf(a2a->arrsi), 0xA);  // low nibble of the block's signal byte
  EXPECT_EQ(valueOf(a2a->trssi), 0x5);

  const auto* p0 = row("T1-0-7");
  EXPECT_EQ(valueOf(p0->dida2a), "A1");
  EXPECT_EQ(valueOf(p0->tof4), 13);
  EXPECT_TRUE(absentOrNull(p0->tof5));
  EXPECT_TRUE(absentOrNull(p0->arrsi));  // no signal values when the packet opens the cycle
  // The opening packet fills period 0; period 1 still waits empty for a later packet.
  EXPECT_TRUE(absentOrNull(row("T1-1-7")->dida2a));
  EXPECT_EQ(processor->periodCounter, 1);
  EXPECT_EQ(processor->currentCycleId, 7);
}

TEST_F(ProcessorTest, SameCyclePacketFillsNextPeriodWithSignalsAndPutsItsA2ARowFirst) {
  processor->processTOF(ranging("A1", 7, {tag("T1", {10})}, "A2"));
  processor->processTOF(ranging("A2", 7, {tag("T1", {30, 31}, 3, 9)}, "A3"));

  EXPECT_EQ(keys().front(), "A3-1-a2a-7");
  EXPECT_EQ(keys()[1], "A2-0-a2a-7");
  const auto* p1 = row("T1-1-7");
  EXPECT_EQ(valueOf(p1->dida2a), "A2");
  EXPECT_EQ(valueOf(p1->tof1), 30);
  EXPECT_EQ(valueOf(p1->tof2), 31);
  EXPECT_EQ(valueOf(p1->trssi), 3);
  EXPECT_EQ(valueOf(p1->arrsi), 9);
  EXPECT_EQ(processor->periodCounter, 2);
}

TEST_F(ProcessorTest, TwelveValuesAtMostAreKept) {
  std::vector<int> fifteen;
  // Each value equals its column number, so 12 in tof12 shows that the first twelve are kept and
  // the rest cut off.
  for (int i = 1; i <= 15; ++i) fifteen.push_back(i);
  processor->processTOF(ranging("A1", 3, {tag("T1", fifteen)}));
  EXPECT_EQ(valueOf(row("T1-0-3")->tof12), 12);
  EXPECT_TRUE(absentOrNull(row("T1-0-3")->tof13));
}

// Keys are matched exactly: cycle 5 must never reach the row of cycle 50, whose key
// "T-0-50" begins with "T-0-5".
TEST_F(ProcessorTest, RowLookupMatchesKeysExactly) {
  const IMUData accel = inertial("T", 50, 48);
  processor->createRTemplate(&accel, nullptr, 5);
  // A gyroscope frame of cycle 5 moves the open cycle id without a commit.
  const IMUData gyro = inertial("X", 5, 48);
  processor->createRTemplate(&gyro, nullptr, 6);
  ASSERT_EQ(processor->currentCycleId, 5);
  // Cycle 5 is already open, so this packet takes the filling path and looks for T-0-5 instead of
  // building rows. A prefix match would put 99 into the row of cycle 50.
  processor->processTOF(ranging("A1", 5, {tag("T", {99})}));
  EXPECT_TRUE(absentOrNull(row("T-0-50")->dida2a));
  EXPECT_TRUE(absentOrNull(row("T-0-50")->tof1));
}

TEST_F(ProcessorTest, AccelerometerFrameReplacesRowsAndGyroMagnetometerOnlyAdd) {
  processor->processTOF(ranging("A1", 4, {tag("T1", {10})}));
  const IMUData accel = inertial("T1", 4, 40);
  processor->createRTemplate(&accel, nullptr, 5);
  EXPECT_TRUE(absentOrNull(row("T1-0-4")->tof1)) << "ranging values are lost";
  // Forty samples counting up from 1 go three to a row: period p starts at 3p + 1, so period 12
  // holds 37 to 39 and period 13 gets the lone 40 in ax.
  EXPECT_EQ(valueOf(row("T1-0-4")->ax), 1);
  EXPECT_EQ(valueOf(row("T1-12-4")->az), 39);
  EXPECT_EQ(valueOf(row("T1-13-4")->ax), 40);
  EXPECT_TRUE(absentOrNull(row("T1-13-4")->ay));
  EXPECT_TRUE(absentOrNull(row("T1-14-4")->ax));

  const IMUData gyro = inertial("T1", 4, 48, 100);
  processor->createRTemplate(&gyro, nullptr, 6);
  const IMUData magneto = inertial("T1", 4, 48, 200);
  processor->createRTemplate(&magneto, nullptr, 7);
  // Period 2 starts at sample index 6, hence gx is 100 + 6 and mz, two further on, is 200 + 8. The
  // 7 in ax is left over from the accelerometer frame.
  EXPECT_EQ(valueOf(row("T1-2-4")->gx), 106);
  EXPECT_EQ(valueOf(row("T1-2-4")->mz), 208);
  EXPECT_EQ(valueOf(row("T1-2-4")->ax), 7);

  const std::size_t before = processor->cycleRows.size();
  const IMUData stranger = inertial("T9", 4, 48);
  processor->createRTemplate(&stranger, nullptr, 6);
  EXPECT_EQ(processor->cycleRows.size(), before) << "a gyroscope frame never creates rows";
}

TEST_F(ProcessorTest, CycleOpenedByAccelerometerFillsPeriodZeroOnFirstRangingPacket) {
  const IMUData accel = inertial("T1", 9, 48);
  processor->createRTemplate(&accel, nullptr, 5);
  // The accelerometer frame leaves the period counter at 0, so this packet fills period 0 beside
  // the inertial values already there.
  processor->processTOF(ranging("A1", 9, {tag("T1", {55}), tag("T2", {66})}));
  EXPECT_EQ(valueOf(row("T1-0-9")->tof1), 55);
  EXPECT_EQ(valueOf(row("T1-0-9")->ax), 1);
  EXPECT_EQ(row("T2-0-9"), nullptr) << "tags without rows are skipped";
}

TEST_F(ProcessorTest, SeventeenthPacketFindsNoPeriodButKeepsItsA2ARow) {
  processor->processTOF(ranging("A1", 2, {tag("T1", {1})}));
  // Together with the opening packet this makes sixteen. Packet k writes k + 1 into period k, so
  // period 15 ends up with 16.
  for (int k = 1; k < 16; ++k) processor->processTOF(ranging("A1", 2, {tag("T1", {k + 1})}));
  const std::size_t rows = processor->cycleRows.size();
  // There is no T1 row for period 16, so the 77 has nowhere to go, yet the anchor-to-anchor row is
  // still added under that number.
  processor->processTOF(ranging("A1", 2, {tag("T1", {77})}, "A9"));
  EXPECT_EQ(processor->cycleRows.size(), rows + 1);
  EXPECT_EQ(keys().front(), "A9-16-a2a-2");
  EXPECT_EQ(valueOf(row("T1-15-2")->tof1), 16);
}

TEST_F(ProcessorTest, ImpactsAreWrittenToThePreviousCyclesLastPeriodOncePerTagEntry) {
  processor->processTOF(ranging("A1", 9, {tag("T1", {1})}));
  ProtocolTOF opening = ranging("A1", 10, {tag("T1", {1})});
  processor->processTOF(opening);  // commits cycle 9
  ProtocolTOF withImpact = ranging("A2", 10, {tag("T1", {2})});
  withImpact.impacts = {TagImpact{"T1", 4, 200}};
  processor->processTOF(withImpact);

  int hits = 0;
  // Cycle 9 is already in the database when the impact arrives, so stored rows are searched, not
  // cycleRows. Counting every row with class_ set also catches a second write to another period.
  for (const TofData& stored : processor->database.getTofData()) {
    if (stored.class_) {
      ++hits;
      EXPECT_EQ(stored.cycleId, 9);
      EXPECT_EQ(stored.periodId, 15);
      EXPECT_EQ(*stored.params, "HCO: 4, MBY: 200");
    }
  }
  EXPECT_EQ(hits, 1);
}

TEST_F(ProcessorTest, AccelerometerFrameOfANewCycleCommitsThroughTheFramePass) {
  processor->processTOF(ranging("A1", 1, {tag("T1", {5})}));
  frames().onInertialPacket(inertial("T1", 2, 48), 6);
  EXPECT_EQ(processor->database.rowCount(), 0) << "gyroscope frames never commit";
  frames().onInertialPacket(inertial("T1", 3, 48), 5);
  // The sixteen are cycle 1's T1 rows; the type 6 frame of cycle 2 made none of its own.
  EXPECT_EQ(processor->database.rowCount(), 16);
}

}  // namespace
}  // namespace velk::testing
