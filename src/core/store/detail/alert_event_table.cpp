/*
 * Creates, fills and reads back the table of alert events. The insert is only a statement text
 * here, to be prepared and bound elsewhere; its column order and that of the reading query match
 * the fields they carry, so a new column has to be added to all the statements together.
 */
#include "core/store/detail/alert_event_table.h"

#include "core/model/sql_value_of.h"
#include "core/store/sqlite_handle.h"

namespace velk {

// Leaves out "id", so SQLite assigns it, normally one above the largest in the table; reading
// relies on that for the recorded order.
const char* const kInsertAlertEventStatement =
    "INSERT INTO \"session_alerts\" (\"run\", \"change\", \"kind\", \"device\", \"zone\", "
    "\"text\", \"raised_time_us\", \"time_us\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);";

// A table that already exists is left exactly as it is, so changing the columns here does not
// alter sessions stored earlier.
void createAlertEventTable(SqliteConnection& connection) {
  connection.execute(
      "CREATE TABLE IF NOT EXISTS \"session_alerts\" (\"id\" INTEGER PRIMARY KEY, \"run\" INTEGER "
      "NOT NULL, \"change\" TEXT NOT NULL, \"kind\" TEXT NOT NULL, \"device\" TEXT NOT NULL, "
      "\"zone\" TEXT, \"text\" TEXT NOT NULL, \"raised_time_us\" INTEGER NOT NULL, \"time_us\" "
      "INTEGER NOT NULL);");
}

std::vector<StoredAlertEvent> readAlertEvents(SqliteConnection& connection) {
  std::vector<StoredAlertEvent> events;
  {
    SqliteStatement exists(connection.handle(),
                           "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                           "'session_alerts';");
    // Preparing a SELECT on a missing table is an error in SQLite, so the catalogue is asked first
    // and such a session yields an empty list.
    if (!exists.step()) return events;
  }
  SqliteStatement query(connection.handle(),
                        "SELECT \"run\", \"change\", \"kind\", \"device\", \"zone\", \"text\", "
                        "\"raised_time_us\", \"time_us\" FROM \"session_alerts\" ORDER BY \"id\";");
  while (query.step()) {
    StoredAlertEvent event;
    event.run = integerOf(query.column(0)).value_or(0);
    event.change = textOf(query.column(1));
    event.kind = textOf(query.column(2));
    event.device = textOf(query.column(3));
    event.zone = textOf(query.column(4));
    event.text = textOf(query.column(5));
    event.raisedMicros = integerOf(query.column(6)).value_or(0);
    event.timeMicros = integerOf(query.column(7)).value_or(0);
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace velk
