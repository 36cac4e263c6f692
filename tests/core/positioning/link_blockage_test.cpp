#include "core/positioning/link_blockage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

RobustFix fixWithResiduals(const std::vector<double>& residuals) {
  RobustFix fix;
  fix.residuals = residuals;
  fix.used.assign(residuals.size(), true);
  return fix;
}

std::vector<bool> suspects(const LinkBlockage& blockage, const std::string& tag, double timeMs) {
  const std::vector<std::string> ids = {"A1", "A2", "A3"};
  std::vector<AnchorRange> ranges(3);
  blockage.mark(tag, ids, ranges, timeMs);
  std::vector<bool> flags;
  for (const AnchorRange& r : ranges) flags.push_back(r.suspect);
  return flags;
}

// A link that read long in two slots in a row stays suspect while it keeps reading long, for its
// own tag only; it is trusted again when it agrees, when it reads short (the position was off, not
// the link), or when nothing has confirmed it for a while.
TEST(LinkBlockage, ALinkReadingLongStaysSuspectUntilItAgreesAgain) {
  const std::vector<std::string> ids = {"A1", "A2", "A3"};
  const std::vector<double> bounds = {100.0, 100.0, 100.0};
  LinkBlockage blockage;
  blockage.learn("T1", ids, fixWithResiduals({800.0, 10.0, -400.0}), bounds, 0.0);
  EXPECT_EQ(suspects(blockage, "T1", 10.0), (std::vector<bool>{false, false, false}))
      << "one long range is a reflection as likely as a blockage";
  blockage.learn("T1", ids, fixWithResiduals({810.0, 10.0, -400.0}), bounds, 5.0);
  EXPECT_EQ(suspects(blockage, "T1", 20.0), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(suspects(blockage, "T2", 20.0), (std::vector<bool>{false, false, false}));

  blockage.learn("T1", ids, fixWithResiduals({790.0, 10.0, 0.0}), bounds, 500.0);
  EXPECT_EQ(suspects(blockage, "T1", 1400.0), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(suspects(blockage, "T1", 1600.0), (std::vector<bool>{false, false, false}))
      << "not confirmed for longer than the hold";

  blockage.learn("T1", ids, fixWithResiduals({30.0, 10.0, 0.0}), bounds, 600.0);
  EXPECT_EQ(suspects(blockage, "T1", 620.0), (std::vector<bool>{false, false, false}));

  blockage.learn("T1", ids, fixWithResiduals({500.0, 10.0, 0.0}), bounds, 700.0);
  blockage.learn("T1", ids, fixWithResiduals({500.0, 10.0, 0.0}), bounds, 710.0);
  EXPECT_EQ(suspects(blockage, "T1", 715.0), (std::vector<bool>{true, false, false}));
  blockage.learn("T1", ids, fixWithResiduals({-300.0, 10.0, 0.0}), bounds, 720.0);
  EXPECT_EQ(suspects(blockage, "T1", 740.0), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace velk
