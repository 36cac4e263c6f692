#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/located_anchor.h"
#include "core/model/positioning_mode.h"
#include "core/protocol/packets.h"

namespace velk {

// What leaves the pipeline as it is computed. Lengths are in the table's distance unit
// (millimetres: a ranging value times 4.617), in the survey's frame; times are microseconds of
// the session clock (the event loop's now()).

// The surveyed layout, sent when a survey finishes with a located layout.
struct LayoutEvent {
  std::int64_t timeMicros = 0;
  std::vector<LocatedAnchor> anchors;  // surveyed order
};

// The layout was forgotten (the survey was asked for again): no anchors are located until the
// next LayoutEvent.
struct LayoutClearedEvent {
  std::int64_t timeMicros = 0;
};

// One raw tag position, as it is stored in the tag's period row (`xu`, `yu`).
struct RawPositionEvent {
  std::int64_t timeMicros = 0;
  std::string tagId;
  std::int64_t cycleId = 0;
  int periodId = 0;
  std::int64_t x = 0;  // as stored: truncated toward zero
  std::int64_t y = 0;
  std::vector<std::string> anchorsUsed;
  PositioningMode positioning = PositioningMode::Specified;  // the mode that computed it
  // The ranges' root mean square residual at the position, in millimetres (see
  // StoredRawPosition); for the operator's screens, in no published message.
  double residualMm = 0.0;
};

// One smoothed cycle of a tag, as it is stored in the cycle's period rows (`x`, `y`).
struct TrackPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const TrackPoint&) const = default;
};
struct TrackCycleEvent {
  std::int64_t timeMicros = 0;
  std::string tagId;
  std::int64_t cycleId = 0;
  std::array<std::optional<TrackPoint>, 16> periods;         // absent: the period was not written
  PositioningMode positioning = PositioningMode::Specified;  // the mode that computed it
};

// A tag's smoothed track entered or left a zone (see ZoneMonitor), dated at the crossing.
struct ZoneCrossingEvent {
  std::int64_t timeMicros = 0;  // session time of the crossing
  std::string tagId;
  std::string zone;
  std::string event;  // "enter" or "leave"
  std::int64_t cycleId = 0;
  int periodId = 0;
  // The wall clock of the crossing, microseconds since 1970 UTC: a live session's; none in a
  // replay.
  std::optional<std::int64_t> wallMicros;
  // The zone's identity (its id, else its name): what the time inside is counted under.
  std::string zoneId;
};

// A device's administration record as it arrived.
struct DeviceRecordEvent {
  std::int64_t timeMicros = 0;
  AdminRecord record;
};

}  // namespace velk
