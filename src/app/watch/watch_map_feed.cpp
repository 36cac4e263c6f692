/*
 * Hands each broker message to `site_`, which works out what changed, and turns that change into
 * the matching call on the map model: a layout, a raw position, a track cycle or a plain
 * notification. A reported problem is logged before the change is looked at. Events carry the
 * arrival time given by the caller.
 */
#include "app/watch/watch_map_feed.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

// Rounds to the nearest whole number, halves away from zero, without scaling: 1234.5 gives 1235
// and -0.5 gives -1.
std::int64_t millimetres(double value) {
  return static_cast<std::int64_t>(std::llround(value));
}

}  // namespace

WatchMapFeed::WatchMapFeed(std::string prefix, MapModel& map, DiagnosticOutput& log)
    : site_(std::move(prefix)), map_(map), log_(log) {}

void WatchMapFeed::take(std::string_view topic, std::string_view payload,
                        std::int64_t arrivalMicros) {
  const SiteWatch::Outcome outcome = site_.take(topic, payload, arrivalMicros);
  if (outcome.problem) log_.writeLine(*outcome.problem);
  const WatchChange& change = outcome.change;
  switch (change.kind) {
    case WatchChange::Kind::Anchors:
      map_.onLayout(LayoutEvent{arrivalMicros, site_.siteAnchors()});
      break;
    case WatchChange::Kind::Raw: {
      RawPositionEvent raw;
      raw.timeMicros = arrivalMicros;
      raw.tagId = change.tag;
      raw.x = millimetres(change.points.front().x);
      raw.y = millimetres(change.points.front().y);
      map_.onRawPosition(raw);
      break;
    }
    case WatchChange::Kind::Track: {
      TrackCycleEvent track;
      track.timeMicros = arrivalMicros;
      track.tagId = change.tag;
      // The shorter side sets the count: surplus points are dropped, and periods without a point
      // keep their initial values.
      const std::size_t count = std::min(change.points.size(), track.periods.size());
      for (std::size_t i = 0; i < count; ++i)
        track.periods[i] =
            TrackPoint{millimetres(change.points[i].x), millimetres(change.points[i].y)};
      map_.onTrackCycle(track);
      break;
    }
    case WatchChange::Kind::Station:
      // Names, zones, alerts and states change labels and the stations' list, not the trails.
      map_.notifyListeners();
      break;
    case WatchChange::Kind::None:
      break;
  }
}

}  // namespace velk
