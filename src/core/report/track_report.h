#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/export/position_rows.h"
#include "core/zones/zone_set.h"
#include "core/zones/zone_tracker.h"

namespace velk {

// How a report reads the tracks. The defaults are what `velk-cli report` documents.
struct ReportSettings {
  // A tag moves while its speed is at least this (walking is about 1 m/s; a still tag's smoothed
  // track wanders by a few millimetres, far below it).
  double movingMetresPerSecond = 0.2;
  // A position's speed is the distance the track covers over a window this long centred on it,
  // so that the track's jitter of a few millimetres per period does not read as speed, and a
  // start or a stop is placed within a few periods of where it happened.
  std::int64_t speedWindowMicros = 200'000;
  // Samples further apart than this are a gap in the track (the tag unheard): the time between
  // counts as neither moving nor still, and no distance is added across it.
  std::int64_t gapMicros = 1'000'000;
  // The zones' occupancy is given in bins of this length.
  std::int64_t occupancyBinMicros = 10'000'000;
  // The zones, in the frame of the positions given.
  std::vector<Zone> zones;
  // The heatmap's cells are squares of this side.
  double heatCellMm = 500.0;
  // The spaghetti diagram keeps a point once the track has moved this far from the last one.
  double pathStepMm = 50.0;
};

struct ZoneStay {
  std::string zone;
  std::int64_t micros = 0;  // time inside
  int entries = 0;
};

struct PathPoint {
  double x = 0.0;  // millimetres
  double y = 0.0;
};

struct TagReport {
  std::string tag;
  std::string name;
  double distanceMm = 0.0;  // travelled while moving
  std::int64_t movingMicros = 0;
  std::int64_t stillMicros = 0;
  double peakMetresPerSecond = 0.0;
  double meanMetresPerSecond = 0.0;  // distance over time moving
  std::int64_t firstMicros = 0;      // session time of the first and last position
  std::int64_t lastMicros = 0;
  std::vector<ZoneStay> zones;  // in the zones' order
  // The path for the spaghetti diagram: pieces between gaps, thinned to pathStepMm.
  std::vector<std::vector<PathPoint>> paths;
};

// How full a zone was over one bin of the session's time.
struct OccupancyBin {
  std::string zone;
  std::int64_t fromMicros = 0;
  std::int64_t toMicros = 0;
  std::int64_t occupiedMicros = 0;  // with at least one tag inside
  double meanTags = 0.0;            // tags inside, averaged over the bin
  int maxTags = 0;
};

// Time spent in each cell of a grid over the floor, all tags together.
struct HeatGrid {
  double cellMm = 500.0;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> micros;  // (column, row)
};

struct TrackReport {
  std::vector<TagReport> tags;  // in order of first appearance
  std::vector<OccupancyBin> occupancy;
  HeatGrid heat;
  std::vector<Zone> zones;
  std::int64_t firstMicros = 0;
  std::int64_t lastMicros = 0;
};

// Builds the report from the positions, given in row order (each tag's in time order).
class TrackReportBuilder {
 public:
  explicit TrackReportBuilder(ReportSettings settings);
  void add(const PositionRow& row);
  TrackReport finish();

 private:
  struct Timed {
    std::int64_t micros = 0;
    double x = 0.0;
    double y = 0.0;
  };
  struct Stay {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool open = true;
  };
  struct TagState {
    TagReport report;
    // The positions of the current piece of track from the oldest one a speed still needs on;
    // those from `unclassified` on are still to be judged moving or still.
    std::deque<Timed> recent;
    std::size_t unclassified = 0;
    std::optional<Timed> classified;  // the last one judged, in this piece
    std::optional<Timed> last;
    std::map<std::string, std::vector<Stay>> stays;  // by zone
  };

  TagState& stateOf(const PositionRow& row);
  void addToZones(TagState& state, const PositionRow& row);
  // Judges the positions whose window is complete, or with `all` every one left (the piece ends).
  void classify(TagState& state, bool all);

  ReportSettings settings_;
  std::vector<TagState> tags_;
  std::map<std::string, std::size_t> tagIndex_;
  ZoneTracker zones_;
  HeatGrid heat_;
  bool any_ = false;
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
};

}  // namespace velk
