/*
 * Keeps device names and each run's station and site frame in small SQLite tables beside the
 * measurements, and reads them back as one SessionContext. The tables must exist before a record
 * statement is prepared, so creation comes first. Writing goes through shared statement texts,
 * which the one-shot record functions prepare, bind and step once. Reading needs no tables: it
 * looks for each one and leaves its part of the result empty when absent. The fixes table is
 * created here and has its insert text here, but the reader does not load it.
 */
#include "core/store/session_context.h"

#include "core/model/sql_value_of.h"
#include "core/store/sqlite_handle.h"

namespace velk {
namespace {

bool tableExists(SqliteConnection& connection, const char* name) {
  SqliteStatement query(connection.handle(),
                        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;");
  query.bind(1, std::string(name));
  return query.step();
}

// Takes a whole number as well as a real, so a stored 5 reads as 5.0; NULL, text or another type
// gives nullopt.
std::optional<double> realOf(const SqlValue& value) {
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return static_cast<double>(*number);
  return std::nullopt;
}

}  // namespace

// The row id comes from a SELECT on the measurement table, so when no row matches, nothing is
// inserted and no error is raised. ?8 and ?9 are a further id window, both ends included; either
// left unbound is NULL and matches no row.
const char* const kRecordFixStatement =
    "INSERT OR REPLACE INTO \"session_fixes\" (\"row_id\", \"anchors\", \"anchor_ids\", "
    "\"residual_mm\") SELECT \"id\", ?1, ?2, ?3 FROM \"tof_data_table\" WHERE \"cycle_id\" = ?4 "
    "AND \"did\" = ?5 AND \"period_id\" = ?6 AND \"id\" >= ?7 AND \"id\" BETWEEN ?8 AND ?9;";

// IF NOT EXISTS makes a repeated call harmless, but a table already there keeps its old columns.
void createSessionContextTables(SqliteConnection& connection) {
  connection.execute(
      "CREATE TABLE IF NOT EXISTS \"session_device_names\" (\"did\" TEXT PRIMARY KEY, \"name\" "
      "TEXT NOT NULL);");
  connection.execute(
      "CREATE TABLE IF NOT EXISTS \"session_run_context\" (\"run\" INTEGER PRIMARY KEY, "
      "\"station\" TEXT, \"site_mirrored\" INTEGER, \"site_rotation_rad\" REAL, "
      "\"site_offset_x_mm\" REAL, \"site_offset_y_mm\" REAL);");
  connection.execute(
      "CREATE TABLE IF NOT EXISTS \"session_fixes\" (\"row_id\" INTEGER PRIMARY KEY, \"anchors\" "
      "INTEGER NOT NULL, \"anchor_ids\" TEXT NOT NULL, \"residual_mm\" REAL NOT NULL);");
}

const char* const kRecordDeviceNameStatement =
    "INSERT OR REPLACE INTO \"session_device_names\" (\"did\", \"name\") VALUES (?1, ?2);";
const char* const kRecordRunContextStatement =
    "INSERT OR REPLACE INTO \"session_run_context\" (\"run\", \"station\", \"site_mirrored\", "
    "\"site_rotation_rad\", \"site_offset_x_mm\", \"site_offset_y_mm\") VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6);";

// Sets all six parameters on every path, because SQLite keeps bindings across a reset and a reused
// statement would otherwise carry over the previous run's values. Stepping is left to the caller.
void bindRunContext(SqliteStatement& insert, std::int64_t run, const RunContext& context) {
  insert.bindInteger(1, run);
  if (context.station.empty()) {
    insert.bindNull(2);
  } else {
    insert.bind(2, context.station);
  }
  if (const auto& frame = context.siteFrame) {
    insert.bindInteger(3, frame->mirrored ? 1 : 0);
    insert.bindReal(4, frame->rotationRadians);
    insert.bindReal(5, frame->offsetXMm);
    insert.bindReal(6, frame->offsetYMm);
  } else {
    for (int index = 3; index <= 6; ++index) insert.bindNull(index);
  }
}

void recordDeviceName(SqliteConnection& connection, const std::string& deviceId,
                      const std::string& name) {
  SqliteStatement insert(connection.handle(), kRecordDeviceNameStatement);
  insert.bind(1, deviceId);
  insert.bind(2, name);
  insert.step();
}

// The whole row is replaced, not merged: recording run 3 with a station and then again with only a
// site frame leaves its station NULL.
void recordRunContext(SqliteConnection& connection, std::int64_t run, const RunContext& context) {
  SqliteStatement insert(connection.handle(), kRecordRunContextStatement);
  bindRunContext(insert, run, context);
  insert.step();
}

SessionContext readSessionContext(SqliteConnection& connection) {
  SessionContext context;
  // Preparing a SELECT on a missing table is an error in SQLite, hence the check first.
  if (tableExists(connection, kDeviceNamesTable)) {
    SqliteStatement names(connection.handle(),
                          "SELECT \"did\", \"name\" FROM \"session_device_names\" ORDER BY "
                          "\"did\";");
    while (names.step()) context.deviceNames[textOf(names.column(0))] = textOf(names.column(1));
  }
  if (tableExists(connection, kRunContextTable)) {
    SqliteStatement runs(connection.handle(),
                         "SELECT \"run\", \"station\", \"site_mirrored\", \"site_rotation_rad\", "
                         "\"site_offset_x_mm\", \"site_offset_y_mm\" FROM "
                         "\"session_run_context\" ORDER BY \"run\";");
    while (runs.step()) {
      RunContext run;
      run.station = textOf(runs.column(1));
      const std::optional<std::int64_t> mirrored = integerOf(runs.column(2));
      const std::optional<double> rotation = realOf(runs.column(3));
      const std::optional<double> offsetX = realOf(runs.column(4));
      const std::optional<double> offsetY = realOf(runs.column(5));
      // A frame is all four values or none: a half-written one is no frame.
      if (mirrored && rotation && offsetX && offsetY)
        run.siteFrame = RecordedSiteFrame{*mirrored != 0, *rotation, *offsetX, *offsetY};
      context.runs[integerOf(runs.column(0)).value_or(0)] = std::move(run);
    }
  }
  return context;
}

}  // namespace velk
