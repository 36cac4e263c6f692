#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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
  // The cycle id is dropped, as the tests only look at which tag was accepted and how often.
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
  // Has to stay the last member: members are built in order of declaration, and this one is given
  // the four above.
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
  // The tag at the anchors' height, given: its first slots are positioned at once (without
  // heights the stage would first learn the tag's height from them).
  InstallationHeights heights;
  heights.anchorHeightMm = 1100.0;
  heights.tagHeightMm = 1100.0;
  RobustTagPositioning positioning{table, diagnostics, events, heights};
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

// The millimetres of a note that reads `before` N `after`; not a number when it reads otherwise.
double noteMm(const std::string& note, const std::string& before, const std::string& after) {
  if (note.rfind(before, 0) != 0 || note.size() < before.size() + after.size() ||
      note.compare(note.size() - after.size(), after.size(), after) != 0)
    return std::nan("");
  return std::stod(note.substr(before.size(), note.size() - before.size() - after.size()));
}

// Six anchors on the walls at 2.5 m, a tag carried at 1 m walking slowly across the room; every
// range in space with a little noise.
class TagBelowSixAnchors : public ::testing::Test {
 protected:
  const std::vector<Point2> anchors{{400, 700},    {12400, 11160}, {19200, 1200},
                                    {1000, 10800}, {19000, 10560}, {8000, 5400}};
  static constexpr double kAnchorZ = 2500.0;
  static constexpr double kTagZ = 1000.0;

  static Point2 truthAt(int cycle) { return {3000.0 + 40.0 * cycle, 2500.0 + 25.0 * cycle}; }

  // Runs `cycles` cycles through the stage; returns each stored slot's error, in cycle order.
  // `extra` lengthens (or shortens) a range by the cycle and the anchor's index; `cyclesOut`, when
  // given, gets each stored slot's cycle.
  std::vector<double> run(RobustTagPositioning& positioning, RecordedRawPositions& table,
                          int cycles, const std::function<double(int, std::size_t)>& extra = {},
                          std::vector<int>* cyclesOut = nullptr) {
    SurveyedLayout layout;
    for (std::size_t i = 0; i < anchors.size(); ++i)
      layout.anchors.push_back(SurveyedAnchor{"A" + std::to_string(i), anchors[i].x, anchors[i].y,
                                              static_cast<int>(i), true});
    std::uint64_t state = 99;
    auto noise = [&state] {  // evenly within +-30 mm: about 17 mm of spread
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 60.0;
    };
    std::vector<double> errors;
    for (int c = 0; c < cycles; ++c) {
      const Point2 truth = truthAt(c);
      CommittedCycle cycle;
      for (std::size_t i = 0; i < anchors.size(); ++i) {
        std::vector<int> tofs;
        for (int slot = 0; slot < 4; ++slot) {
          const double plane = std::hypot(truth.x - anchors[i].x, truth.y - anchors[i].y);
          const double range =
              std::hypot(plane, kAnchorZ - kTagZ) + noise() + (extra ? extra(c, i) : 0.0);
          tofs.push_back(static_cast<int>(std::lround(range / kMmPerRangingUnit)));
        }
        cycle.heard.push_back(AnchorHearing{"A" + std::to_string(i), 100 + c, "T1", tofs});
      }
      const std::size_t before = table.writes.size();
      positioning.requestPositions(cycle, layout);
      positioning.afterCycleStored();
      for (std::size_t w = before; w < table.writes.size(); ++w) {
        errors.push_back(
            std::hypot(table.writes[w].point.x - truth.x, table.writes[w].point.y - truth.y));
        if (cyclesOut) cyclesOut->push_back(c);
      }
    }
    return errors;
  }
};

TEST_F(TagBelowSixAnchors, SolvesRightWithTheHeightsGiven) {
  CapturedDiagnostics diagnostics;
  RecordedRawPositions table;
  RecordingEvents events;
  InstallationHeights heights;
  heights.anchorHeightMm = kAnchorZ;
  heights.tags["T1"] = kTagZ;
  RobustTagPositioning positioning{table, diagnostics, events, heights};
  const std::vector<double> errors = run(positioning, table, 40);
  EXPECT_EQ(errors.size(), 160u) << "every slot from the first";
  for (double error : errors) EXPECT_LT(error, 60.0);
  EXPECT_TRUE(positioning.estimateNotes().empty()) << "nothing was estimated";
}

TEST_F(TagBelowSixAnchors, SolvesRightWithItsOffsetEstimatedAndSaysWhatItEstimated) {
  CapturedDiagnostics diagnostics;
  RecordedRawPositions table;
  RecordingEvents events;
  RobustTagPositioning positioning{table, diagnostics, events};
  const std::vector<double> errors = run(positioning, table, 60);
  // A few slots teach the height first; every later slot is positioned, and right.
  EXPECT_GE(errors.size(), 200u);
  for (double error : errors) EXPECT_LT(error, 60.0);
  const std::vector<std::string> notes = positioning.estimateNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NEAR(noteMm(notes[0], "tag T1 is carried about ",
                     " mm below the anchors (estimated from its ranges)"),
              1500.0, 40.0)
      << notes[0];
}

TEST_F(TagBelowSixAnchors, WithTheAnchorsHeightsKnownTheTagsOwnHeightIsEstimated) {
  CapturedDiagnostics diagnostics;
  RecordedRawPositions table;
  RecordingEvents events;
  InstallationHeights heights;
  heights.anchorHeightMm = kAnchorZ;
  RobustTagPositioning positioning{table, diagnostics, events, heights};
  const std::vector<double> errors = run(positioning, table, 60);
  EXPECT_GE(errors.size(), 200u);
  for (double error : errors) EXPECT_LT(error, 60.0);
  const std::vector<std::string> notes = positioning.estimateNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NEAR(noteMm(notes[0], "tag T1 is carried about ", " mm high (estimated from its ranges)"),
              1000.0, 40.0)
      << notes[0];
}

// Three of the six anchors blocked together for three seconds, each reading 800 mm long: their
// ranges agree with each other as well as the three clean ones do, and the track must not follow
// them away.
TEST_F(TagBelowSixAnchors, ThreeAnchorsBlockedForSecondsDoNotWalkTheTrackAway) {
  CapturedDiagnostics diagnostics;
  RecordingEvents events;
  InstallationHeights heights;
  heights.anchorHeightMm = kAnchorZ;
  heights.tags["T1"] = kTagZ;
  struct Case {
    const char* name;
    std::vector<std::size_t> blocked;
  };
  for (const Case& c : {Case{"the far side", {1, 2, 4}}, Case{"the near side", {0, 3, 5}},
                        Case{"across", {0, 2, 4}}}) {
    RecordedRawPositions table;
    RobustTagPositioning positioning{table, diagnostics, events, heights};
    std::vector<int> cycles;
    const std::vector<double> errors = run(
        positioning, table, 100,
        [&c](int cycle, std::size_t anchor) {
          const bool blocked =
              cycle >= 30 && cycle < 68 &&  // 38 cycles of 80 ms
              std::find(c.blocked.begin(), c.blocked.end(), anchor) != c.blocked.end();
          return blocked ? 800.0 : 0.0;
        },
        &cycles);
    int during = 0;
    for (std::size_t k = 0; k < errors.size(); ++k) {
      EXPECT_LT(errors[k], 80.0) << c.name << ", cycle " << cycles[k];
      if (cycles[k] >= 30 && cycles[k] < 68) ++during;
    }
    EXPECT_GE(during, 38 * 4 / 2) << c.name << ": most blocked slots still positioned";
    EXPECT_EQ(cycles.empty() ? -1 : cycles.back(), 99) << c.name << ": positioned to the end";
  }
}

// Four of the six anchors blocked for two seconds and clearing together: three are blocked
// first, and known blocked from the slots that still had three clean anchors; the fourth is
// blocked a moment later, when the two clean anchors left cannot place the tag, so it is never
// known blocked. The two clean anchors and that fourth one fit a place some way off, slot after
// slot, and the track refuses it; however long they keep offering it, the track must not start
// again there, and it takes the tag up again where it is as soon as the blockage clears. Two
// sets are left out: with anchors 0 and 1 clean and 4 or 5 blocked late, 0, 1 and two blocked
// ones agree on one place 1.3 m off once the marks of the early ones have lapsed (a second
// without a position), inside the gate the silence has widened, which no slot on its own can
// tell. Before the track took a restart from firm fixes only, 5 of these sets walked it off.
TEST_F(TagBelowSixAnchors, FourAnchorsBlockedAndClearingTogetherDoNotWalkTheTrackAway) {
  CapturedDiagnostics diagnostics;
  RecordingEvents events;
  InstallationHeights heights;
  heights.anchorHeightMm = kAnchorZ;
  heights.tags["T1"] = kTagZ;
  int walkedOff = 0;
  int sets = 0;
  for (std::size_t late = 0; late < 6; ++late)
    for (std::size_t clean1 = 0; clean1 < 6; ++clean1)
      for (std::size_t clean2 = clean1 + 1; clean2 < 6; ++clean2) {
        if (late == clean1 || late == clean2) continue;
        if (clean1 == 0 && clean2 == 1 && late >= 4) continue;
        RecordedRawPositions table;
        RobustTagPositioning positioning{table, diagnostics, events, heights};
        std::vector<int> cycles;
        const std::vector<double> errors = run(
            positioning, table, 90,
            [&](int cycle, std::size_t anchor) {
              if (anchor == clean1 || anchor == clean2 || cycle >= 55) return 0.0;
              if (anchor == late) return cycle >= 34 ? 450.0 : 0.0;
              return cycle >= 30 ? 900.0 + 100.0 * static_cast<double>(anchor) : 0.0;
            },
            &cycles);
        const std::string name = "clean " + std::to_string(clean1) + std::to_string(clean2) +
                                 ", blocked late " + std::to_string(late);
        bool off = false;
        for (std::size_t k = 0; k < errors.size(); ++k) {
          EXPECT_LT(errors[k], 100.0) << name << ", cycle " << cycles[k];
          off = off || errors[k] >= 100.0;
        }
        walkedOff += off ? 1 : 0;
        ++sets;
        EXPECT_GE(std::count_if(cycles.begin(), cycles.end(), [](int k) { return k >= 60; }),
                  30 * 4 - 4)
            << name << ": the tag taken up again once the blockage cleared";
      }
  EXPECT_EQ(walkedOff, 0);
  EXPECT_EQ(sets, 58);
}

// Ranges that agree on no place (some long, some short, by different amounts) give the slot no
// position, not a wrong one; the track takes up the tag again once they agree.
TEST_F(TagBelowSixAnchors, ASlotWhoseRangesAgreeOnNothingGetsNoPosition) {
  CapturedDiagnostics diagnostics;
  RecordedRawPositions table;
  RecordingEvents events;
  InstallationHeights heights;
  heights.anchorHeightMm = kAnchorZ;
  heights.tags["T1"] = kTagZ;
  RobustTagPositioning positioning{table, diagnostics, events, heights};
  const std::vector<double> wild = {1500.0, -900.0, 700.0, -1300.0, 350.0, 2100.0};
  std::vector<int> cycles;
  const std::vector<double> errors = run(
      positioning, table, 60,
      [&wild](int cycle, std::size_t anchor) {
        return cycle >= 20 && cycle < 30 ? wild[anchor] : 0.0;
      },
      &cycles);
  for (std::size_t k = 0; k < errors.size(); ++k) {
    EXPECT_FALSE(cycles[k] >= 20 && cycles[k] < 30) << "a position in cycle " << cycles[k];
    EXPECT_LT(errors[k], 60.0) << "cycle " << cycles[k];
  }
  EXPECT_EQ(std::count_if(cycles.begin(), cycles.end(), [](int c) { return c >= 30; }), 30 * 4)
      << "every slot after the ranges agree again";
}

// The same blockage from the tag's first slot on, for every three of the six anchors: without a
// track to choose, a slot whose ranges fit two places about as well gets no position, and the
// track starts where the clean anchors put the tag. One set is left out: anchors 1, 2 and 3
// blocked agree with a clean fourth on one wrong place while only three agree on the true one,
// which no slot on its own can tell (before the blockage memory and the checks of a start, five
// of these twenty sets started the track wrong).
TEST_F(TagBelowSixAnchors, ATrackStartedWhileThreeAnchorsAreBlockedStartsRight) {
  CapturedDiagnostics diagnostics;
  RecordingEvents events;
  InstallationHeights heights;
  heights.anchorHeightMm = kAnchorZ;
  heights.tags["T1"] = kTagZ;
  int sets = 0;
  for (std::size_t a = 0; a < 6; ++a)
    for (std::size_t b = a + 1; b < 6; ++b)
      for (std::size_t c = b + 1; c < 6; ++c) {
        if (a == 1 && b == 2 && c == 3) continue;
        RecordedRawPositions table;
        RobustTagPositioning positioning{table, diagnostics, events, heights};
        std::vector<int> cycles;
        const std::vector<double> errors = run(
            positioning, table, 60,
            [&](int cycle, std::size_t anchor) {
              const bool blocked = cycle < 38 && (anchor == a || anchor == b || anchor == c);
              return blocked ? 800.0 : 0.0;
            },
            &cycles);
        const std::string name =
            "blocked " + std::to_string(a) + std::to_string(b) + std::to_string(c);
        for (std::size_t k = 0; k < errors.size(); ++k) {
          EXPECT_LT(errors[k], 80.0) << name << ", cycle " << cycles[k];
        }
        ASSERT_FALSE(cycles.empty()) << name;
        EXPECT_EQ(cycles.back(), 59) << name << ": positioned to the end";
        ++sets;
      }
  EXPECT_EQ(sets, 19);
}

}  // namespace
}  // namespace velk::stages
