#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zones/zone_monitor.h"
#include "stages/in_memory_ports.h"

namespace velk::stages {
namespace {

// A tag standing inside a zone for a second: the monitor writes the crossing to the session's
// zone events before anyone else hears of it.
TEST(ZonesStage, ACrossingIsWrittenBeforeItIsTold) {
  RecordedZoneEvents written;
  std::vector<std::string> order;
  Zone room;
  room.name = "room";
  room.polygon = {{0.0, 0.0}, {1000.0, 0.0}, {1000.0, 1000.0}, {0.0, 1000.0}};
  ZoneMonitor monitor{{room},
                      [&](const ZoneEvent& event) {
                        order.push_back("told " + event.zone);
                        EXPECT_EQ(written.events.size(), order.size());
                      },
                      &written};
  for (std::int64_t cycle = 1; cycle <= 20; ++cycle) {
    TrackCycleEvent track;
    track.tagId = "T1";
    track.cycleId = cycle;
    track.timeMicros = cycle * 80'000;
    for (auto& point : track.periods) point = TrackPoint{500, 500};
    monitor.onTrackCycle(track);
  }
  ASSERT_EQ(written.events.size(), 1u);
  const StoredZoneEvent& event = written.events[0];
  EXPECT_EQ(event.tag, "T1");
  EXPECT_EQ(event.zone, "room");
  EXPECT_EQ(event.event, "enter");
  EXPECT_FALSE(event.wallMicros.has_value());
  EXPECT_EQ(order, (std::vector<std::string>{"told room"}));
}

}  // namespace
}  // namespace velk::stages
