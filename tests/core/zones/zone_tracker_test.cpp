#include <gtest/gtest.h>

#include "core/zones/zone_monitor.h"
#include "core/zones/zone_tracker.h"

namespace velk {
namespace {

const Zone kSquare{"square", {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, false, {}};

// Feeds one tag's samples every 80 ms, at x from `xs`, y = 500; returns every event.
std::vector<ZoneEvent> walk(ZoneTracker& tracker, const std::vector<double>& xs) {
  std::vector<ZoneEvent> events;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    tracker.addSample("T1", static_cast<std::int64_t>(i), 0, static_cast<std::int64_t>(i) * 80'000,
                      xs[i], 500, events);
  }
  return events;
}

std::vector<double> repeated(double x, std::size_t count) {
  return std::vector<double>(count, x);
}

std::vector<double> joined(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(ZoneTracker, EntersAfterHalfASecondInsideAtTheCrossing) {
  ZoneTracker tracker({kSquare});
  // Outside for 5 samples, then inside: the 7th sample inside (480 ms) is not yet enough.
  EXPECT_TRUE(walk(tracker, joined({repeated(-100, 5), repeated(500, 7)})).empty());
  ZoneTracker again({kSquare});
  const auto events = walk(again, joined({repeated(-100, 5), repeated(500, 8)}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].crossing, ZoneCrossing::Enter);
  EXPECT_EQ(events[0].cycleId, 5);  // the first sample inside
  EXPECT_EQ(events[0].timeMicros, 400'000);
  EXPECT_TRUE(again.isInside("T1", "square"));
}

TEST(ZoneTracker, AWaveringEdgeNeitherFlickersNorIsMissed) {
  ZoneTracker tracker({kSquare});
  // In for 0.4 s, out for 0.4 s, three times: nothing; then in for good, then out for good.
  std::vector<double> xs;
  for (int i = 0; i < 3; ++i) xs = joined({xs, repeated(500, 5), repeated(-100, 5)});
  xs = joined({xs, repeated(500, 20), repeated(-100, 3), repeated(500, 3), repeated(1500, 10)});
  const auto events = walk(tracker, xs);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].crossing, ZoneCrossing::Enter);
  EXPECT_EQ(events[0].cycleId, 30);
  EXPECT_EQ(events[1].crossing, ZoneCrossing::Leave);
  EXPECT_EQ(events[1].cycleId, 56);  // the brief dip out at 50 did not count
  // Inside from the confirmed entry to the confirmed leave: as long as from crossing to crossing.
  EXPECT_EQ(tracker.timeInside().at({"T1", "square"}), (56 - 30) * 80'000);
}

TEST(ZoneTracker, NewZonesKeepTheStateOfThoseThatKeepTheirName) {
  ZoneTracker tracker({kSquare, Zone{"bay", {{2000, 0}, {3000, 0}, {3000, 1000}}, false, {}}});
  EXPECT_EQ(walk(tracker, repeated(500, 10)).size(), 1u);  // entered the square
  // The square moved away from under the tag (the same name): it leaves with the hysteresis, at
  // the first sample after the move. The bay, deleted, is forgotten without a word.
  tracker.setZones({Zone{"square", {{5000, 0}, {6000, 0}, {6000, 1000}, {5000, 1000}}, false, {}}});
  EXPECT_TRUE(tracker.isInside("T1", "square"));
  std::vector<ZoneEvent> events;
  for (int i = 0; i < 8; ++i)
    tracker.addSample("T1", 100 + i, 0, 1'000'000 + i * 80'000, 500, 500, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].crossing, ZoneCrossing::Leave);
  EXPECT_EQ(events[0].cycleId, 100);
  EXPECT_EQ(tracker.timeInside().count({"T1", "bay"}), 0u);
  // Renamed: a new zone, entered afresh after its dwell.
  tracker.setZones({Zone{"aisle", kSquare.polygon, false, {}}});
  events.clear();
  for (int i = 0; i < 8; ++i)
    tracker.addSample("T1", 200 + i, 0, 2'000'000 + i * 80'000, 500, 500, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].zone, "aisle");
  EXPECT_EQ(events[0].crossing, ZoneCrossing::Enter);
  EXPECT_FALSE(tracker.isInside("T1", "square"));
}

TEST(ZoneMonitor, FollowsEachCycleOnceAndStartsAfreshAfterANewSurvey) {
  std::vector<ZoneEvent> seen;
  ZoneMonitor monitor({kSquare}, [&](const ZoneEvent& event) { seen.push_back(event); });
  auto cycle = [&](std::int64_t id, std::int64_t x) {
    TrackCycleEvent event;
    event.tagId = "T1";
    event.cycleId = id;
    event.timeMicros = id * 80'000;
    for (auto& period : event.periods) period = TrackPoint{x, 500};
    monitor.onTrackCycle(event);
  };
  for (std::int64_t id = 0; id < 8; ++id) cycle(id, 500);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].cycleId, 0);
  EXPECT_EQ(seen[0].periodId, 0);
  // A revision of cycle 3 far outside is not a new sample.
  cycle(3, 5000);
  for (std::int64_t id = 8; id < 10; ++id) cycle(id, 500);
  EXPECT_EQ(seen.size(), 1u);
  monitor.onLayoutCleared({});
  EXPECT_FALSE(monitor.tracker().isInside("T1", "square"));
  for (std::int64_t id = 10; id < 18; ++id) cycle(id, 500);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].cycleId, 10);
}

}  // namespace
}  // namespace velk
