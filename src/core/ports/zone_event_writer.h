#pragma once

#include "core/model/stored_zone_event.h"

namespace velk {

// What the zone monitor writes: a tag entering or leaving a zone, a row of the session's zone
// events (its run and, live, its wall-clock time filled in by the writer).
class ZoneEventWriter {
 public:
  virtual ~ZoneEventWriter() = default;
  // False when it failed (already a diagnostic line).
  virtual bool insertZoneEvent(const StoredZoneEvent& event) = 0;
};

}  // namespace velk
