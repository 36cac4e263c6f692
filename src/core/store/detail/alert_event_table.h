#pragma once

#include <vector>

#include "core/model/stored_alert_event.h"

namespace velk {

class SqliteConnection;

inline constexpr const char* kAlertEventsTable = "session_alerts";

// Creates the table where it is missing. Throws DatabaseError.
void createAlertEventTable(SqliteConnection& connection);
// ?1 run, ?2 change, ?3 kind, ?4 device, ?5 zone (NULL for none), ?6 text, ?7 raised_time_us,
// ?8 time_us
extern const char* const kInsertAlertEventStatement;
// Every stored alert event in the order recorded; none for a session without the table.
std::vector<StoredAlertEvent> readAlertEvents(SqliteConnection& connection);

}  // namespace velk
