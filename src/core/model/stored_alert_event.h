#pragma once

#include <cstdint>
#include <string>

namespace velk {

// An operator's alert raised or cleared, as a session keeps it in a table of its own beside the
// measurement table (which does not change), so that a playback shows the alerts the live
// session showed.
struct StoredAlertEvent {
  std::int64_t run = 0;  // the run that recorded it (see session_axis.h)
  std::string change;    // "raised" or "cleared"
  std::string kind;      // "tag lost", "anchor silent", "battery low", "forbidden zone", …
  std::string device;    // the device it is about (the port, for the receiver)
  std::string zone;      // the forbidden zone; empty for the other kinds
  std::string text;      // as the operator read it
  // On the run's clock, as a cycle's time (read back; the store is given them on the event
  // loop's, see MeasurementStore::insertAlertEvent): when the alert was raised, and when this
  // change of it happened.
  std::int64_t raisedMicros = 0;
  std::int64_t timeMicros = 0;
  bool operator==(const StoredAlertEvent&) const = default;
};

}  // namespace velk
