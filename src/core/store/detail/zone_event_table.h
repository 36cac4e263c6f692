#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/stored_zone_event.h"

namespace velk {

class SqliteConnection;

inline constexpr const char* kZoneEventsTable = "session_zone_events";

// Creates the table where it is missing. Throws DatabaseError.
void createZoneEventTable(SqliteConnection& connection);
// ?1 run, ?2 tag, ?3 zone, ?4 event, ?5 cycle_id, ?6 period_id, ?7 session_time_us, ?8 wall_time_us
extern const char* const kInsertZoneEventStatement;
// Every stored zone event in the order recorded; none for a session without the table.
std::vector<StoredZoneEvent> readZoneEvents(SqliteConnection& connection);

}  // namespace velk
