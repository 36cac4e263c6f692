/*
 * Checks that a visit memo gives back a stored outcome only for an equal key, holds several visits
 * at once and drops old ones as more arrive.
 */
#include "core/smoothing/visit_memo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velk {
namespace {

VisitKey keyAt(std::int64_t smoothed, bool catchUp = true) {
  return VisitKey{catchUp, 100, 7, smoothed, 100, true, 1.5, -2.5};
}

VisitOutcome outcomeTo(std::int64_t smoothed) {
  return VisitOutcome{smoothed, std::array<double, 2>{1.0, 2.0}, 0, true};
}

// The states a tag goes round between two positions: each visit is found again, whichever
// comes next, and only with exactly its key.
TEST(VisitMemo, FindsEachVisitByItsWholeKey) {
  VisitMemo memo;
  // Each outcome is its key's cycle plus one, so key 99 must give 100 and a mix-up between entries
  // shows.
  for (std::int64_t s = 97; s <= 101; ++s) memo.remember(keyAt(s), outcomeTo(s + 1));
  for (int round = 0; round < 3; ++round) {
    // Steps back and repeats, so a find may neither depend on the order of storing nor use up the
    // entry.
    for (std::int64_t s : {97, 98, 99, 100, 101, 99, 97}) {
      const VisitOutcome* found = memo.find(keyAt(s));
      ASSERT_NE(found, nullptr) << s;
      EXPECT_EQ(found->lastSmoothedCycle, s + 1);
    }
  }
  EXPECT_EQ(memo.find(keyAt(99, /*catchUp=*/false)), nullptr);
  VisitKey moved = keyAt(99);
  moved.x = 1.25;
  EXPECT_EQ(memo.find(moved), nullptr);
  VisitKey notANumber = keyAt(102);
  notANumber.y = std::nan("");
  memo.remember(notANumber, outcomeTo(0));
  EXPECT_EQ(memo.find(notANumber), nullptr) << "a NaN never matches";
  memo.clear();
  EXPECT_EQ(memo.find(keyAt(98)), nullptr);
}

TEST(VisitMemo, KeepsTheLatestVisitsOnly) {
  VisitMemo memo;
  // Twenty distinct keys overrun the memo, though the test above needs room for five.
  for (std::int64_t s = 1; s <= 20; ++s) memo.remember(keyAt(s), outcomeTo(s));
  EXPECT_EQ(memo.find(keyAt(1)), nullptr);
  ASSERT_NE(memo.find(keyAt(20)), nullptr);
  EXPECT_EQ(memo.find(keyAt(20))->lastSmoothedCycle, 20);
}

}  // namespace
}  // namespace velk
