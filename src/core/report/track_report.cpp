/*
 * Builds the report from a stream of positions, one row at a time. Each row updates its tag's zone
 * stays, its path and the shared heat grid at once, but is judged moving or still only later, when
 * positions half a speed window after it have arrived. Finishing judges what is left, closes open
 * stays, derives means and occupancy bins, and moves the results out. A builder therefore serves
 * one report: add every row, then finish once.
 */
#include "core/report/track_report.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

// Floor, not truncation, keeps cells equally wide across zero: with 500 mm cells, -1 mm falls in
// cell -1 and 499 mm in cell 0. Truncation would put both in cell 0.
std::int64_t cellOf(double mm, double cell) {
  return static_cast<std::int64_t>(std::floor(mm / cell));
}

// The occupancy of one zone in [from, to): time with a tag inside, tag-time, most tags at once.
OccupancyBin binOf(const std::string& zone, std::int64_t from, std::int64_t to,
                   const std::vector<std::pair<std::int64_t, std::int64_t>>& stays) {
  OccupancyBin bin{zone, from, to, 0, 0.0, 0};
  // A sweep over the stays' ends within the bin.
  std::vector<std::pair<std::int64_t, int>> edges;
  std::int64_t tagMicros = 0;
  for (const auto& [begin, end] : stays) {
    const std::int64_t a = std::max(begin, from);
    const std::int64_t b = std::min(end, to);
    // A stay that only touches the bin's edge, or has no length, adds nothing.
    if (a >= b) continue;
    tagMicros += b - a;
    edges.emplace_back(a, +1);
    edges.emplace_back(b, -1);
  }
  std::sort(edges.begin(), edges.end());  // a leave (-1) sorts before an entry at the same time
  int inside = 0;
  std::int64_t previous = from;
  // For a bin 0 to 10 with stays 2 to 6 and 4 to 8, the edges fall at 2, 4, 6 and 8: occupied time
  // is 6, tag-time 8, the mean 0.8 and the maximum 2.
  for (const auto& [at, step] : edges) {
    if (inside > 0) bin.occupiedMicros += at - previous;
    previous = at;
    inside += step;
    bin.maxTags = std::max(bin.maxTags, inside);
  }
  if (to > from) bin.meanTags = static_cast<double>(tagMicros) / static_cast<double>(to - from);
  return bin;
}

}  // namespace

// zones_ is built from settings_, not from the moved-from parameter; this relies on settings_
// being declared before zones_.
TrackReportBuilder::TrackReportBuilder(ReportSettings settings)
    : settings_(std::move(settings)), zones_(settings_.zones) {
  heat_.cellMm = settings_.heatCellMm;
}

TrackReportBuilder::TagState& TrackReportBuilder::stateOf(const PositionRow& row) {
  // The map holds indices because tags_ may reallocate as it grows. For the same reason the
  // returned reference is good only until another new tag is added.
  const auto [found, fresh] = tagIndex_.try_emplace(row.tag, tags_.size());
  if (fresh) {
    TagState state;
    state.report.tag = row.tag;
    state.report.name = row.name;
    state.report.firstMicros = row.sessionMicros;
    for (const Zone& zone : settings_.zones) state.report.zones.push_back({zone.name, 0, 0});
    tags_.push_back(std::move(state));
  }
  TagState& state = tags_[found->second];
  // The name comes from the tag's first row that has one.
  if (state.report.name.empty()) state.report.name = row.name;
  return state;
}

void TrackReportBuilder::addToZones(TagState& state, const PositionRow& row) {
  std::vector<ZoneEvent> events;
  zones_.addSample(row.tag, row.cycleId, row.periodId, row.sessionMicros, row.xMm, row.yMm, events);
  for (const ZoneEvent& event : events) {
    std::vector<Stay>& stays = state.stays[event.zone];
    if (event.crossing == ZoneCrossing::Enter) {
      // The stay starts with no length and is marked open; a later crossing out of the zone or the
      // end of the report sets its real end.
      stays.push_back({event.timeMicros, event.timeMicros, true});
      for (ZoneStay& stay : state.report.zones)
        if (stay.zone == event.zone) ++stay.entries;
    } else if (!stays.empty() && stays.back().open) {
      stays.back().to = event.timeMicros;
      stays.back().open = false;
    }
  }
}

// Speed is the straight-line distance between the window's outermost positions over their time
// apart. With the default 200 ms window, a position at 1.0 s waits for one at 1.1 s or later; 60
// mm between 0.9 s and 1.1 s gives 0.3 m/s, which is moving at the default threshold.
void TrackReportBuilder::classify(TagState& state, bool all) {
  const std::int64_t half = settings_.speedWindowMicros / 2;
  TagReport& report = state.report;
  while (state.unclassified < state.recent.size()) {
    const Timed& at = state.recent[state.unclassified];
    if (!all && state.recent.back().micros < at.micros + half) return;
    // The window's ends: the first position from half a window before on, the last up to half
    // a window after.
    std::size_t first = 0;
    while (state.recent[first].micros < at.micros - half) ++first;
    std::size_t last = state.unclassified;
    while (last + 1 < state.recent.size() && state.recent[last + 1].micros <= at.micros + half)
      ++last;
    const Timed& a = state.recent[first];
    const Timed& b = state.recent[last];
    // A window holding a single position has no time span, so its speed is 0 and the division is
    // avoided.
    const double speed = b.micros > a.micros ? std::hypot(b.x - a.x, b.y - a.y) / 1000.0 /
                                                   (static_cast<double>(b.micros - a.micros) / 1e6)
                                             : 0.0;
    // The step since the previously judged position is credited whole to this position's verdict.
    // The first position of a piece has no predecessor and adds nothing.
    if (state.classified) {
      const std::int64_t step = at.micros - state.classified->micros;
      if (speed >= settings_.movingMetresPerSecond) {
        report.movingMicros += step;
        report.distanceMm += std::hypot(at.x - state.classified->x, at.y - state.classified->y);
        report.peakMetresPerSecond = std::max(report.peakMetresPerSecond, speed);
      } else {
        report.stillMicros += step;
      }
    }
    state.classified = at;
    ++state.unclassified;
    // What no later window reaches back to is let go.
    if (state.unclassified < state.recent.size()) {
      const std::int64_t needed = state.recent[state.unclassified].micros - half;
      while (state.unclassified > 0 && state.recent.front().micros < needed) {
        state.recent.pop_front();
        // The index counts from the deque's front, so it moves down with each removal.
        --state.unclassified;
      }
    }
  }
}

void TrackReportBuilder::add(const PositionRow& row) {
  // The first row seeds first_, since its initial 0 would otherwise win the minimum.
  if (!any_) first_ = row.sessionMicros;
  any_ = true;
  first_ = std::min(first_, row.sessionMicros);
  last_ = std::max(last_, row.sessionMicros);
  TagState& state = stateOf(row);
  TagReport& report = state.report;
  report.lastMicros = row.sessionMicros;
  const Timed now{row.sessionMicros, row.xMm, row.yMm};
  addToZones(state, row);

  // A time that repeats or runs backwards also starts a new piece, which keeps times within recent
  // strictly rising, as the window search needs.
  const bool gap = !state.last || now.micros - state.last->micros > settings_.gapMicros ||
                   now.micros <= state.last->micros;
  if (gap) {
    // The piece before the gap ends: its last positions are judged on what it has.
    classify(state, /*all=*/true);
    // This must follow the classify call above, which still reads these positions. Dropping the
    // last judged one keeps time and distance from being added across the gap.
    state.recent.clear();
    state.unclassified = 0;
    state.classified.reset();
    report.paths.emplace_back();
    report.paths.back().push_back({now.x, now.y});
  } else {
    // The time since the previous position goes to the cell the tag is in now.
    heat_.micros[{cellOf(now.x, heat_.cellMm), cellOf(now.y, heat_.cellMm)}] +=
        now.micros - state.last->micros;
    // Distance is measured from the last kept point, so slow movement adds up: at 20 mm steps and
    // the default 50 mm, the third step is kept, at 60 mm.
    const PathPoint& kept = report.paths.back().back();
    if (std::hypot(now.x - kept.x, now.y - kept.y) >= settings_.pathStepMm)
      report.paths.back().push_back({now.x, now.y});
  }
  state.recent.push_back(now);
  state.last = now;
  classify(state, /*all=*/false);
}

TrackReport TrackReportBuilder::finish() {
  TrackReport out;
  out.zones = settings_.zones;
  out.firstMicros = first_;
  out.lastMicros = last_;
  std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> byZone;
  for (TagState& state : tags_) {
    classify(state, /*all=*/true);
    TagReport& report = state.report;
    // A tag that never moved keeps a mean of 0.
    if (report.movingMicros > 0)
      report.meanMetresPerSecond =
          report.distanceMm / 1000.0 / (static_cast<double>(report.movingMicros) / 1e6);
    for (ZoneStay& zone : report.zones) {
      for (Stay& stay : state.stays[zone.zone]) {
        if (stay.open) stay.to = report.lastMicros;  // still inside at the end
        zone.micros += stay.to - stay.from;
        byZone[zone.zone].emplace_back(stay.from, stay.to);
      }
    }
    // A last path of one point draws nothing.
    std::erase_if(report.paths, [](const auto& path) { return path.size() < 2; });
    out.tags.push_back(std::move(report));
  }
  if (any_ && settings_.occupancyBinMicros > 0) {
    for (const Zone& zone : settings_.zones) {
      for (std::int64_t from = first_; from <= last_; from += settings_.occupancyBinMicros) {
        // Bins are half-open, so the end is last_ + 1 to take in the final instant. From 0 to 25 s
        // in 10 s bins, the last runs from 20 s to one microsecond past 25 s, and its mean is
        // taken over that shorter length.
        const std::int64_t to = std::min(from + settings_.occupancyBinMicros, last_ + 1);
        out.occupancy.push_back(binOf(zone.name, from, to, byZone[zone.name]));
      }
    }
  }
  out.heat = std::move(heat_);
  return out;
}

}  // namespace velk
