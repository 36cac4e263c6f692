/*
 * Passes each crossing the monitor finds to a callback, as the event that output sinks take, with
 * a wall-clock time added.
 */
#include "app/zones/zone_watch.h"

#include <utility>

namespace velk {

ZoneCrossingEvent zoneCrossingEvent(const ZoneEvent& crossing,
                                    std::optional<std::int64_t> wallMicros) {
  return ZoneCrossingEvent{
      crossing.timeMicros, crossing.tagId,    crossing.zone, zoneCrossingName(crossing.crossing),
      crossing.cycleId,    crossing.periodId, wallMicros,    crossing.zoneId};
}

ZoneWatch::ZoneWatch(ZoneEventWriter* events, std::int64_t wallOriginMicros, Crossed crossed)
    : wallOriginMicros_(wallOriginMicros),
      crossed_(std::move(crossed)),
      monitor_(
          {},
          [this](const ZoneEvent& crossing) {
            // Wall time is the origin plus the crossing's time: 1,000,000 and 250,000 give
            // 1,250,000. An empty callback is skipped.
            if (crossed_)
              crossed_(zoneCrossingEvent(crossing, wallOriginMicros_ + crossing.timeMicros));
          },
          events) {}

}  // namespace velk
