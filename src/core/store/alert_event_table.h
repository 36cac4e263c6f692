#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

class SqliteConnection;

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

inline constexpr const char* kAlertEventsTable = "session_alerts";

// Creates the table where it is missing. Throws DatabaseError.
void createAlertEventTable(SqliteConnection& connection);
// ?1 run, ?2 change, ?3 kind, ?4 device, ?5 zone (NULL for none), ?6 text, ?7 raised_time_us,
// ?8 time_us
extern const char* const kInsertAlertEventStatement;
// Every stored alert event in the order recorded; none for a session without the table.
std::vector<StoredAlertEvent> readAlertEvents(SqliteConnection& connection);

}  // namespace velk
