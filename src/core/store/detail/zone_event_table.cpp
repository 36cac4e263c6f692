/*
 * Keeps zone events in a table of their own within the session database: one statement creates it,
 * one inserts, and one function reads everything back. The table must exist before the insert is
 * prepared, while reading copes with its absence.
 */
#include "core/store/detail/zone_event_table.h"

#include "core/model/sql_value_of.h"
#include "core/store/sqlite_handle.h"

namespace velk {

// The id is left out, so SQLite assigns one above the largest present; sorting by it gives the
// order of insertion.
const char* const kInsertZoneEventStatement =
    "INSERT INTO \"session_zone_events\" (\"run\", \"tag\", \"zone\", \"event\", \"cycle_id\", "
    "\"period_id\", \"session_time_us\", \"wall_time_us\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
    "?8);";

void createZoneEventTable(SqliteConnection& connection) {
  connection.execute(
      "CREATE TABLE IF NOT EXISTS \"session_zone_events\" (\"id\" INTEGER PRIMARY KEY, \"run\" "
      "INTEGER NOT NULL, \"tag\" TEXT NOT NULL, \"zone\" TEXT NOT NULL, \"event\" TEXT NOT NULL, "
      "\"cycle_id\" INTEGER NOT NULL, \"period_id\" INTEGER NOT NULL, \"session_time_us\" INTEGER "
      "NOT NULL, \"wall_time_us\" INTEGER);");
}

std::vector<StoredZoneEvent> readZoneEvents(SqliteConnection& connection) {
  std::vector<StoredZoneEvent> events;
  {
    // Preparing the query below fails when the table is missing, so sqlite_master is asked first.
    SqliteStatement exists(connection.handle(),
                           "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                           "'session_zone_events';");
    if (!exists.step()) return events;
  }
  SqliteStatement query(
      connection.handle(),
      "SELECT \"run\", \"tag\", \"zone\", \"event\", \"cycle_id\", \"period_id\", "
      "\"session_time_us\", \"wall_time_us\" FROM \"session_zone_events\" ORDER "
      "BY \"id\";");
  while (query.step()) {
    StoredZoneEvent event;
    event.run = integerOf(query.column(0)).value_or(0);
    event.tag = textOf(query.column(1));
    event.zone = textOf(query.column(2));
    event.event = textOf(query.column(3));
    event.cycleId = integerOf(query.column(4)).value_or(0);
    event.periodId = static_cast<int>(integerOf(query.column(5)).value_or(0));
    event.sessionTimeMicros = integerOf(query.column(6)).value_or(0);
    // Of the columns read, only this one may be NULL; it stays optional so that an absent wall
    // time is not taken for 0.
    event.wallMicros = integerOf(query.column(7));
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace velk
