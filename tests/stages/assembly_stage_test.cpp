#include <gtest/gtest.h>

#include "core/assembly/cycle_assembly.h"
#include "core/runtime/diagnostics.h"
#include "stages/in_memory_ports.h"
#include "support/packet_builders.h"

namespace velk::stages {
namespace {

using velk::testing::ranging;
using velk::testing::tag;

// Cycle assembly writes nothing but the impacts a ranging packet reports; its rows go to whoever
// takes the committed cycle.
TEST(AssemblyStage, ImpactsGoToTheCycleBeforeOncePerTagEntryAndRowsOnlyWithTheCommit) {
  CapturedDiagnostics diagnostics;
  RecordedImpacts impacts;
  std::vector<CommittedCycle> committed;
  CycleAssembly assembly{impacts, diagnostics,
                         [&](const CommittedCycle& cycle) { committed.push_back(cycle); }};

  assembly.addRanging(ranging("A1", 9, {tag("T1", {1})}));
  RangingPacket withImpact = ranging("A2", 9, {tag("T1", {2}), tag("T2", {3})});
  withImpact.impacts = {TagImpact{"T1", 4, 200}};
  assembly.addRanging(withImpact);

  const ImpactWrite expected{8, "T1", "HCO: 4, MBY: 200"};
  EXPECT_EQ(impacts.writes, (std::vector<ImpactWrite>{expected, expected}));
  ASSERT_EQ(committed.size(), 1u) << "the empty cycle before the first";
  EXPECT_TRUE(committed[0].rows.empty());

  assembly.addRanging(ranging("A1", 10, {tag("T1", {1})}));
  ASSERT_EQ(committed.size(), 2u);
  EXPECT_EQ(committed[1].rows.size(), 16u);  // T1's; T2 came after the cycle opened
  EXPECT_EQ(impacts.writes.size(), 2u);
}

}  // namespace
}  // namespace velk::stages
