#include "core/smoothing/catch_up_round.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velk {
namespace {

VisitKey keyAt(std::int64_t smoothed) {
  return VisitKey{true, 100, 7, smoothed, 100, true, 1.5, -2.5};
}

CatchUpRound::State stateAt(std::int64_t smoothed) {
  return CatchUpRound::State{smoothed, std::array<double, 2>{1.5, -2.5}};
}

// Visits that step a tag's state through `path` (each visit from one entry to the next); the
// round is found where the path first comes back to where its run started, and the state after
// any number of passes is the one the visits would have left.
TEST(CatchUpRound, FindsWhereTheVisitsComeRoundAndFollowsThemWithoutMakingThem) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> path;  // the states visited, in order; the first is where it starts
    std::size_t roundFoundAfter;     // visits until the round is known (0: never)
  };
  const Case cases[] = {
      {"a visit that changes nothing", {5, 5}, 1},
      {"one step on and back", {5, 6, 5}, 2},
      {"three states round", {5, 6, 7, 5}, 3},
      {"a run that joins the round later", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 10}, 10},
      {"no round within the path", {1, 2, 3, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatchUpRound round;
    std::size_t found = 0;
    for (std::size_t v = 0; v + 1 < c.path.size() && found == 0; ++v) {
      if (round.follow(keyAt(c.path[v]), stateAt(c.path[v + 1]), keyAt(c.path[v + 1])))
        found = v + 1;
    }
    EXPECT_EQ(found, c.roundFoundAfter);
    if (found == 0) continue;
    round.goRound(40);  // 40 catch-up passes counted when it went round
    ASSERT_TRUE(round.goingRound());
    EXPECT_EQ(round.stateAfter(40), nullptr) << "no pass left out yet";
    // The round is the path's tail from where it came back: after n more visits the state is
    // the one n steps on along it.
    const std::int64_t back = c.path[found];
    std::size_t start = 0;
    while (c.path[start] != back) ++start;
    const std::size_t length = found - start;
    for (std::uint64_t passes = 1; passes <= 20; ++passes) {
      const CatchUpRound::State* after = round.stateAfter(40 + passes);
      ASSERT_NE(after, nullptr);
      const std::int64_t expected =
          c.path[start + static_cast<std::size_t>((passes - 1) % length) + 1];
      EXPECT_EQ(after->lastSmoothedCycle, expected) << passes << " passes";
    }
    round.forget();
    EXPECT_FALSE(round.goingRound());
  }
}

TEST(CatchUpRound, ForgettingStartsANewRun) {
  CatchUpRound round;
  EXPECT_FALSE(round.follow(keyAt(5), stateAt(6), keyAt(6)));
  round.forget();  // a visit that wrote, or a steady-state visit, came between
  EXPECT_FALSE(round.follow(keyAt(6), stateAt(5), keyAt(5)))
      << "the visit from 5 is not part of this run";
  EXPECT_TRUE(round.follow(keyAt(5), stateAt(6), keyAt(6)));
}

// A steady-state visit between catch-up passes: the round is kept while it happens, and the tag
// goes round again from the state the visit left, when that is one of the round's; a run that
// had not come round, or a state off the round, is forgotten.
TEST(CatchUpRound, RejoinsTheRoundFromTheStateASteadyVisitLeft) {
  struct Case {
    const char* name;
    bool roundFound;
    std::int64_t leftAt;
    std::vector<std::int64_t> after;  // the states after 1, 2, ... passes; empty: not rejoined
  };
  const Case cases[] = {
      {"left in the round's first state", true, 6, {7, 5, 6, 7}},
      {"left in its last", true, 5, {6, 7, 5}},
      {"left off the round", true, 9, {}},
      {"a run that had not come round", false, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatchUpRound round;
    // 5 -> 6 -> 7 -> 5: a round of three.
    EXPECT_FALSE(round.follow(keyAt(5), stateAt(6), keyAt(6)));
    EXPECT_FALSE(round.follow(keyAt(6), stateAt(7), keyAt(7)));
    if (c.roundFound) {
      ASSERT_TRUE(round.follow(keyAt(7), stateAt(5), keyAt(5)));
      round.goRound(10);
    }
    round.pause();
    EXPECT_FALSE(round.goingRound());
    const bool rejoined = round.rejoin(stateAt(c.leftAt), 12);
    EXPECT_EQ(rejoined, !c.after.empty());
    EXPECT_EQ(round.goingRound(), rejoined);
    if (!rejoined) continue;
    EXPECT_EQ(round.stateAfter(12), nullptr);
    for (std::size_t passes = 1; passes <= c.after.size(); ++passes)
      EXPECT_EQ(round.stateAfter(12 + passes)->lastSmoothedCycle, c.after[passes - 1]) << passes;
  }
}

}  // namespace
}  // namespace velk
