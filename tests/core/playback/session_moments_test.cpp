#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/playback/anchor_lines.h"
#include "core/playback/session_moments.h"
#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/sqlite_handle.h"
#include "core/survey/anchor_layout.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

TEST(AnchorLines, ReadsTheSurveysLineAndNothingElse) {
  const struct {
    std::string text;
    std::optional<RecordedAnchor> anchor;
  } cases[] = {
      {anchorParameterLine("A1", {1234.9, -56.7}, nullptr), RecordedAnchor{"A1", 1234, -56}},
      {"DID:A10002 X : 0 Y : 0 Z : 110 HWID: 71 VBAT: 3 UWBPower: 1 BTPower: 2",
       RecordedAnchor{"A10002", 0, 0}},
      {"hit", std::nullopt},
      {"DID: X : 1 Y : 2", std::nullopt},  // no id
      {"DID:A1 X : one Y : 2", std::nullopt},
      {"DID:A1 X : 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAnchorLine(c.text), c.anchor) << c.text;
}

// A tag's period rows of one cycle: raw positions in periods 0 and 8, its smoothed position in
// every period.
std::vector<RowValues> tagCycle(std::int64_t cycle, const std::string& tag, std::int64_t x,
                                std::int64_t y) {
  std::vector<RowValues> rows;
  for (std::int64_t p = 0; p < 16; ++p) {
    RowValues row;
    row.cycleId = cycle;
    row.periodId = p;
    row.did = tag;
    row.dida2a = std::string("A1");
    row.x = x;
    row.y = y + p / 8;  // two track points a cycle
    if (p == 0 || p == 8) {
      row.xu = x + 1;
      row.yu = y + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<RowValues> anchorRow(std::int64_t cycle, const std::string& did,
                                 const std::string& measuring) {
  RowValues row;
  row.cycleId = cycle;
  row.did = did;
  row.dida2a = measuring;
  row.tof1 = 100;
  return {row};
}

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SessionMomentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-moments-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    session = dir / "s.velk";
  }
  void TearDown() override { fs::remove_all(dir); }

  StoreLocation run(std::int64_t origin) const {
    StoreLocation where{session, SessionSync::Fast};
    where.run.clock = RunClock::Record;
    where.run.clockOriginMicros = origin;
    where.run.startedMicros = 1;
    return where;
  }

  // One run of `cycles` cycles, 80 ms apart from loop time 0: anchors A1 and A2 range each other,
  // tag T1 walks along x (cycle k at x = 100 k), T2 is heard only in the first `t2Cycles`.
  // With `layout`, the survey's lines land on the run's first two rows.
  void writeRun(std::int64_t origin, int cycles, int t2Cycles, bool layout, std::int64_t shift) {
    MeasurementStore store(diagnostics, run(origin));
    for (int k = 0; k < cycles; ++k) {
      std::vector<RowValues> rows = anchorRow(k, "A2", "A1");
      for (const auto& row : tagCycle(k, "T1", shift + 100 * k, 0)) rows.push_back(row);
      if (k < t2Cycles) {
        for (const auto& row : tagCycle(k, "T2", 5000, 5000)) rows.push_back(row);
      }
      ASSERT_TRUE(store.insertCycle(rows, k * 80'000));
    }
    if (layout) {
      const std::int64_t first = store.firstIdOfThisProcess();
      store.updateRowParams(first, anchorParameterLine("A1", {0, 0}, nullptr));
      store.updateRowParams(first + 1, anchorParameterLine("A2", {shift + 4000.7, 0}, nullptr));
    }
  }

  fs::path dir;
  fs::path session;
  CapturedDiagnostics diagnostics;
};

TEST_F(SessionMomentsTest, AMomentHoldsTheTrailBeforeItTheLayoutAndTheDevicesHeard) {
  writeRun(7'000'000, 100, 20, true, 0);
  SessionMoments moments(session);
  ASSERT_EQ(moments.cycleCount(), 100u);
  EXPECT_EQ(moments.durationMicros(), 99 * 80'000);
  EXPECT_EQ(moments.originMicros(), 7'000'000);
  EXPECT_EQ(moments.originClock(), RunClock::Record);
  EXPECT_FALSE(moments.estimatedTimes());
  moments.setTrailMicros(1'000'000);

  // 5.0 s falls between cycle 62 (4.96 s) and 63 (5.04 s).
  const SessionMoment& at = moments.seek(5'000'000);
  EXPECT_EQ(at.cycleIndex, 62u);
  EXPECT_EQ(at.layout, (std::vector<RecordedAnchor>{{"A1", 0, 0}, {"A2", 4000, 0}}));
  ASSERT_EQ(at.tags.count("T1"), 1u);
  const TagAtMoment& t1 = at.tags.at("T1");
  // Cycles after 4.0 s: 51 (4.08 s) to 62, two raw and two track points each.
  ASSERT_EQ(t1.raw.size(), 24u);
  EXPECT_EQ(t1.raw.front(), (TimedPoint{51 * 80'000, 5101, 1}));
  EXPECT_EQ(t1.raw.back(), (TimedPoint{62 * 80'000, 6201, 1}));
  ASSERT_EQ(t1.track.size(), 24u);
  EXPECT_EQ(t1.track.back(), (TimedPoint{62 * 80'000, 6200, 1}));
  EXPECT_EQ(t1.lastHeardMicros, 62 * 80'000);
  // T2 fell silent at 1.52 s, long before the trail.
  EXPECT_EQ(at.tags.count("T2"), 0u);
  EXPECT_TRUE(at.devices.at("A1").anchor);
  EXPECT_TRUE(at.devices.at("A2").anchor);
  EXPECT_FALSE(at.devices.at("T1").anchor);
  EXPECT_EQ(at.devices.count("T2"), 0u);

  // Before the first cycle nothing is shown; past the end, the last cycle.
  EXPECT_TRUE(moments.seek(-1).beforeFirstCycle);
  EXPECT_TRUE(moments.moment().tags.empty());
  EXPECT_EQ(moments.seek(1'000'000'000).cycleIndex, 99u);
}

// Stepping forward reads only the new cycles; whatever the steps, the moment is the one a seek
// to the same time reads.
TEST_F(SessionMomentsTest, AdvancingGivesTheSameMomentAsASeek) {
  writeRun(0, 120, 30, true, 0);
  SessionMoments stepped(session);
  SessionMoments sought(session);
  for (SessionMoments* m : {&stepped, &sought}) m->setTrailMicros(800'000);
  const std::int64_t steps[] = {0,         40'000,    80'000,    333'000,   1'000'000, 1'700'000,
                                2'500'000, 2'600'000, 9'500'000, 9'520'000, 9'600'000, 20'000'000};
  for (const std::int64_t t : steps) {
    const SessionMoment& a = stepped.advanceTo(t);
    const SessionMoment& b = sought.seek(t);
    EXPECT_EQ(a.cycleIndex, b.cycleIndex) << t;
    EXPECT_EQ(a.tags.size(), b.tags.size()) << t;
    for (const auto& [id, tag] : b.tags) {
      ASSERT_EQ(a.tags.count(id), 1u) << id << " at " << t;
      EXPECT_EQ(a.tags.at(id).raw, tag.raw) << id << " at " << t;
      EXPECT_EQ(a.tags.at(id).track, tag.track) << id << " at " << t;
    }
    std::vector<std::string> aDevices, bDevices;
    for (const auto& [id, d] : a.devices) aDevices.push_back(id);
    for (const auto& [id, d] : b.devices) bDevices.push_back(id);
    EXPECT_EQ(aDevices, bDevices) << t;
  }
}

// A session continued by a second process: its trail starts with its own run, in its own
// survey's frame; a run that did not survey shows the latest layout recorded before it.
TEST_F(SessionMomentsTest, EachRunShowsItsOwnLayoutAndTrail) {
  writeRun(1'000'000, 50, 0, true, 0);
  writeRun(10'000'000, 50, 0, true, 100'000);  // 9 s later, surveyed anew
  writeRun(20'000'000, 50, 0, false, 0);       // no survey of its own
  SessionMoments moments(session);
  moments.setTrailMicros(5'000'000);
  ASSERT_EQ(moments.cycleCount(), 150u);
  ASSERT_EQ(moments.runs().size(), 3u);

  const SessionMoment& first = moments.seek(9'000'000 + 80'000 * 2);  // the second run's 3rd cycle
  EXPECT_EQ(first.cycleIndex, 52u);
  EXPECT_EQ(first.layout.at(1), (RecordedAnchor{"A2", 104000, 0}));
  ASSERT_EQ(first.tags.at("T1").track.front().x, 100'000);  // nothing of the first run
  EXPECT_EQ(first.tags.at("T1").raw.size(), 6u);

  const SessionMoment& third = moments.seek(19'000'000 + 80'000 * 10);
  EXPECT_EQ(third.cycleIndex, 110u);
  EXPECT_EQ(third.layout.at(1), (RecordedAnchor{"A2", 104000, 0}));
  EXPECT_EQ(third.tags.at("T1").raw.size(), 22u);
}

// A session written before cycle times were kept: timed by cycle order, 80 ms apart.
TEST_F(SessionMomentsTest, ASessionWithoutTheAxisIsTimedByCycleOrder) {
  writeRun(0, 30, 0, true, 0);
  {
    SqliteConnection connection;
    connection.open(session.c_str(), SQLITE_OPEN_READWRITE);
    connection.execute("DROP TABLE session_cycles; DROP TABLE session_runs;");
  }
  SessionMoments moments(session);
  EXPECT_TRUE(moments.estimatedTimes());
  ASSERT_EQ(moments.cycleCount(), 30u);
  EXPECT_EQ(moments.cycleTime(10), 800'000);
  const SessionMoment& at = moments.seek(800'000);
  EXPECT_EQ(at.cycleIndex, 10u);
  EXPECT_EQ(at.layout.size(), 2u);
  EXPECT_EQ(at.tags.at("T1").raw.back(), (TimedPoint{800'000, 1001, 1}));
}

TEST_F(SessionMomentsTest, ReadingNeverChangesTheFile) {
  writeRun(0, 40, 10, true, 0);
  const std::string before = bytesOf(session);
  {
    SessionMoments moments(session);
    moments.seek(1'000'000);
    moments.advanceTo(2'000'000);
    moments.refresh();
  }
  EXPECT_EQ(bytesOf(session), before);
  EXPECT_FALSE(fs::exists(fs::path(session.string() + "-wal")));
}

// A live session still being written: refresh() takes in the cycles committed since (each with
// the next cycle's commit).
TEST_F(SessionMomentsTest, RefreshFollowsASessionBeingWritten) {
  StoreLocation live = run(0);
  live.sync = SessionSync::Durable;
  MeasurementStore store(diagnostics, live);
  ASSERT_TRUE(store.insertCycle(tagCycle(0, "T1", 0, 0), 0));
  ASSERT_TRUE(store.insertCycle(tagCycle(1, "T1", 100, 0), 80'000));
  SessionMoments moments(session, SessionReadLocking::Locked);
  EXPECT_EQ(moments.cycleCount(), 1u);
  EXPECT_FALSE(moments.refresh());
  ASSERT_TRUE(store.insertCycle(tagCycle(2, "T1", 200, 0), 160'000));
  ASSERT_TRUE(store.insertCycle(tagCycle(3, "T1", 300, 0), 240'000));
  EXPECT_TRUE(moments.refresh());
  ASSERT_EQ(moments.cycleCount(), 3u);
  EXPECT_EQ(moments.seek(moments.durationMicros()).tags.at("T1").raw.back().x, 201);
}

TEST_F(SessionMomentsTest, AFileThatIsNotASessionIsRefused) {
  std::ofstream(session) << "not a session";
  EXPECT_THROW(SessionMoments moments(session), NotASessionError);
}

}  // namespace
}  // namespace velk
