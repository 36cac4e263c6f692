#include "app/map/trail_paths.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk {
namespace {

// The points the pieces draw, joined: each piece starts where the one before ended.
std::vector<QPointF> drawn(const TrailPaths& paths, const std::string& tag) {
  std::vector<QPointF> points;
  const auto* pieces = paths.piecesOf(tag);
  if (pieces == nullptr) return points;
  for (const TrailPaths::Piece& piece : *pieces) {
    for (int i = 0; i < piece.path.elementCount(); ++i) {
      const QPointF at = piece.path.elementAt(i);
      if (i == 0 && !points.empty()) {
        EXPECT_EQ(at, points.back()) << "pieces join";
        continue;
      }
      points.push_back(at);
    }
  }
  return points;
}

std::vector<QPointF> track(const MapModel& model, const std::string& tag) {
  std::vector<QPointF> points;
  for (const TrailPoint& p : model.tags().at(tag).track) points.emplace_back(p.x, p.y);
  return points;
}

TrackCycleEvent cycleAt(const std::string& tag, std::int64_t time, double start) {
  TrackCycleEvent event;
  event.tagId = tag;
  event.timeMicros = time;
  for (std::size_t p = 0; p < event.periods.size(); ++p)
    event.periods[p] = TrackPoint{static_cast<std::int64_t>(start + 10.0 * static_cast<double>(p)),
                                  static_cast<std::int64_t>(p)};
  return event;
}

// The paths follow the track as it grows and as its old end is trimmed, whether they are brought
// up to date after every cycle or after many, and start again with the trails.
TEST(TrailPaths, FollowTheTrackAsItGrowsAndIsTrimmed) {
  for (const int syncEvery : {1, 3, 50}) {
    SCOPED_TRACE(syncEvery);
    MapModel model;
    model.setTrailWindowMicros(1'000'000);
    TrailPaths paths;
    for (int cycle = 0; cycle < 200; ++cycle) {
      // 16 points a cycle, 80 ms apart: about 12 cycles, 190 points, in the window.
      model.onTrackCycle(cycleAt("T1", cycle * 80'000, cycle * 160.0));
      if (cycle % 7 == 0) model.onTrackCycle(cycleAt("T2", cycle * 80'000, -cycle * 50.0));
      if (cycle % syncEvery != 0) continue;
      paths.sync(model);
      ASSERT_EQ(drawn(paths, "T1"), track(model, "T1")) << "cycle " << cycle;
      ASSERT_EQ(drawn(paths, "T2"), track(model, "T2")) << "cycle " << cycle;
    }
    model.setTrailWindowMicros(100'000);  // cut inside a piece
    paths.sync(model);
    EXPECT_EQ(drawn(paths, "T1"), track(model, "T1"));
    model.clear();
    model.onTrackCycle(cycleAt("T1", 0, 5.0));
    paths.sync(model);
    EXPECT_EQ(drawn(paths, "T1"), track(model, "T1"));
    EXPECT_EQ(paths.piecesOf("T2"), nullptr);
  }
}

}  // namespace
}  // namespace velk
