#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "app/map/map_model.h"

namespace velk::test {

// The circle a test's tag walks (site millimetres).
struct CircleWalk {
  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 1000.0;
  // The raw position lies this far (in millimetres, at most) beside the cycle's first period.
  int rawOffset = 50;
};

// One cycle of the tag `id` on `circle` at `timeMicros`, as the pipeline hands it to the map's
// model: a raw position near the track, then the cycle's 16 track points. Period p of cycle c
// lies at the angle angleAt(c * 16 + p), in radians.
template <class AngleAt>
void walkCycle(MapModel& model, const std::string& id, int cycle, std::int64_t timeMicros,
               const CircleWalk& circle, AngleAt angleAt) {
  TrackCycleEvent event;
  event.tagId = id;
  event.timeMicros = timeMicros;
  for (std::size_t p = 0; p < event.periods.size(); ++p) {
    const double angle = angleAt(cycle * 16.0 + static_cast<double>(p));
    event.periods[p] =
        TrackPoint{static_cast<std::int64_t>(circle.centreX + circle.radius * std::cos(angle)),
                   static_cast<std::int64_t>(circle.centreY + circle.radius * std::sin(angle))};
  }
  RawPositionEvent raw;
  raw.tagId = id;
  raw.timeMicros = timeMicros;
  raw.x = event.periods[0]->x + (cycle * 37 % (2 * circle.rawOffset)) - circle.rawOffset;
  raw.y = event.periods[0]->y + (cycle * 53 % (2 * circle.rawOffset)) - circle.rawOffset;
  model.onRawPosition(raw);
  model.onTrackCycle(event);
}

}  // namespace velk::test
