#include "app/map/trail_paths.h"

#include <gtest/gtest.h>

#include <cmath>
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
  for (const TimedPoint& p : model.tags().at(tag).track) points.emplace_back(p.x, p.y);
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

double distance(QPointF a, QPointF b) {
  return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// With a spacing, the paths leave out points closer than it to the last one kept, and nothing
// else: every track point lies within the spacing of a point drawn, the drawn points follow the
// track's order, and in a piece only the point where it was cut may be closer.
// This holds as the track grows and as it is trimmed, whether synced after every cycle or after
// many; a new spacing builds the paths anew.
TEST(TrailPaths, LeaveOutPointsCloserThanTheSpacingAndNothingElse) {
  struct Case {
    double spacing;
    int syncEvery;
  };
  for (const Case c : {Case{25.0, 1}, Case{25.0, 9}, Case{95.0, 1}, Case{95.0, 40}}) {
    SCOPED_TRACE(testing::Message() << "spacing " << c.spacing << ", sync every " << c.syncEvery);
    MapModel model;
    model.setTrailWindowMicros(2'000'000);
    TrailPaths paths;
    auto check = [&](int cycle) {
      const std::vector<QPointF> kept = drawn(paths, "T1");
      const std::vector<QPointF> all = track(model, "T1");
      ASSERT_FALSE(kept.empty()) << "cycle " << cycle;
      EXPECT_EQ(kept.front(), all.front()) << "the oldest point starts the trail";
      std::size_t k = 0;
      for (const QPointF& p : all) {
        // The drawn points are a subsequence of the track...
        if (k < kept.size() && kept[k] == p) {
          ++k;
          continue;
        }
        // ...and a point left out lies within the spacing of the one kept before it (twice
        // that just after the oldest point, which is kept wherever the trail was cut).
        ASSERT_GT(k, 0u);
        EXPECT_LT(distance(kept[k - 1], p), k == 1 ? 2 * c.spacing : c.spacing)
            << "cycle " << cycle;
      }
      EXPECT_EQ(k, kept.size()) << "cycle " << cycle << ": drawn points in the track's order";
      // Within a piece, only the point it was cut at may be closer to the next one.
      for (const TrailPaths::Piece& piece : *paths.piecesOf("T1")) {
        int close = 0;
        for (int i = 1; i < piece.path.elementCount(); ++i)
          close += distance(piece.path.elementAt(i - 1), piece.path.elementAt(i)) < c.spacing;
        EXPECT_LE(close, 1) << "cycle " << cycle << ", piece from " << piece.first;
      }
    };
    for (int cycle = 0; cycle < 300; ++cycle) {
      // A tag that walks, stops (points a millimetre apart), and walks back.
      TrackCycleEvent event = cycleAt("T1", cycle * 80'000, 0.0);
      for (std::size_t p = 0; p < event.periods.size(); ++p) {
        const double step = cycle % 100 < 40 ? 4.0 : (cycle % 100 < 60 ? 0.1 : -3.0);
        const double along = (cycle * 16.0 + static_cast<double>(p)) * step;
        event.periods[p] = TrackPoint{static_cast<std::int64_t>(along),
                                      static_cast<std::int64_t>(std::sin(along / 300.0) * 200.0)};
      }
      model.onTrackCycle(event);
      if (cycle % c.syncEvery != 0) continue;
      paths.sync(model, c.spacing);
      check(cycle);
    }
    model.setTrailWindowMicros(300'000);  // cut inside a piece
    paths.sync(model, c.spacing);
    check(-1);
    paths.sync(model, 0.0);
    EXPECT_EQ(drawn(paths, "T1"), track(model, "T1")) << "without a spacing: every point";
  }
}

// What the paths grew by since the last take starts at the last point kept before it, so that
// drawn on top of the earlier paths it joins them; together the takes draw the whole track.
TEST(TrailPaths, GrowthJoinsWhatWasDrawnBefore) {
  MapModel model;
  TrailPaths paths;
  std::vector<QPointF> joined;
  for (int cycle = 0; cycle < 40; ++cycle) {
    model.onTrackCycle(cycleAt("T1", cycle * 80'000, cycle * 160.0));
    if (cycle % 3 != 0) continue;
    paths.sync(model, 15.0);
    auto growth = paths.takeGrowth();
    if (growth.count("T1") == 0) continue;
    ASSERT_EQ(growth.at("T1").size(), 1u) << "no gap: one line";
    const std::vector<QPointF>& line = growth.at("T1").front();
    ASSERT_GE(line.size(), 2u);
    if (!joined.empty()) {
      EXPECT_EQ(line.front(), joined.back()) << "cycle " << cycle;
    }
    joined.insert(joined.end(), line.begin() + (joined.empty() ? 0 : 1), line.end());
  }
  EXPECT_EQ(joined, drawn(paths, "T1"));
  EXPECT_TRUE(paths.takeGrowth().empty()) << "taken";
}

// A track that was not published for longer than the gap (a reconnection) is not a line from
// where the tag was last seen to where it came back: the paths, and what they grew by, break
// there, and join again after it.
TEST(TrailPaths, BreakAtAGapInTheTrack) {
  MapModel model;
  model.setTrailWindowMicros(60'000'000);
  TrailPaths paths;
  const auto cycle = [&](int k, double x) { model.onTrackCycle(cycleAt("T1", k * 80'000, x)); };
  for (int k = 0; k < 20; ++k) cycle(k, k * 160.0);
  paths.sync(model);
  (void)paths.takeGrowth();
  // 1.6 s unheard, then back 10 m further on; a shorter pause (0.56 s) is still one line.
  for (int k = 40; k < 60; ++k) cycle(k, 10'000.0 + k * 160.0);
  for (int k = 67; k < 80; ++k) cycle(k, 10'000.0 + k * 160.0);
  paths.sync(model);
  const auto growth = paths.takeGrowth();
  // What it grew by starts where the tag came back, not at the last point drawn before.
  ASSERT_EQ(growth.at("T1").size(), 1u);
  EXPECT_EQ(growth.at("T1")[0].front(), QPointF(16'400, 0));
  const auto* pieces = paths.piecesOf("T1");
  ASSERT_NE(pieces, nullptr);
  int lines = 0;
  for (const TrailPaths::Piece& piece : *pieces) {
    for (int i = 1; i < piece.path.elementCount(); ++i) {
      const QPointF from = piece.path.elementAt(i - 1);
      const QPointF to = piece.path.elementAt(i);
      EXPECT_FALSE(from.x() < 3'200 && to.x() > 16'000) << "a line across the gap";
      ++lines;
    }
  }
  EXPECT_GT(lines, 0);
  // Across the short pause the line goes on: a segment joins x 19 590 to 20 720.
  bool joined = false;
  for (const TrailPaths::Piece& piece : *pieces)
    for (int i = 1; i < piece.path.elementCount(); ++i)
      joined =
          joined || (piece.path.elementAt(i - 1).x < 19'600 && piece.path.elementAt(i).x > 20'700);
  EXPECT_TRUE(joined);
}

}  // namespace
}  // namespace velk
