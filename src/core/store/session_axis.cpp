/*
 * Builds a session's time axis: the list of its cycles in row order, each with its row ids and a
 * time in microseconds. Cycles recorded in the session's own tables keep their stored time;
 * measurement rows that no recorded cycle covers are grouped by cycle id and given times at the
 * nominal spacing. The tables are created here along with the insert and update statements, and
 * the reading functions accept sessions that lack the tables or the later heights column. A
 * finished axis can then be cut by a time range into ranges of row ids.
 */
#include "core/store/session_axis.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "core/model/sql_value_of.h"
#include "core/store/measurement_store.h"
#include "core/store/sqlite_handle.h"

namespace velk {
namespace {

// The rows with ids in (after, before), as estimated cycles: a cycle ends where the cycle id
// changes. Their times are left for the caller.
std::vector<AxisCycle> estimatedCycles(SqliteConnection& connection, std::int64_t after,
                                       std::int64_t before) {
  SqliteStatement rows(connection.handle(),
                       "SELECT \"id\", \"cycle_id\" FROM \"tof_data_table\" WHERE \"id\" > ?1 AND "
                       "\"id\" < ?2 ORDER BY \"id\";");
  rows.bind(1, after);
  rows.bind(2, before);
  std::vector<AxisCycle> cycles;
  while (rows.step()) {
    const std::int64_t id = integerOf(rows.column(0)).value_or(0);
    const std::optional<std::int64_t> cycleId = integerOf(rows.column(1));
    // The ids are compared as optionals, so neighbouring rows with a NULL cycle id share one
    // cycle. Only the previous cycle is looked at: ids 7, 7, 8, 7 give three cycles, since a
    // repeated id later in the table is a new cycle.
    if (cycles.empty() || cycles.back().cycleId != cycleId) {
      AxisCycle cycle;
      cycle.cycleId = cycleId;
      cycle.firstRowId = id;
      cycle.estimated = true;
      cycles.push_back(cycle);
    }
    cycles.back().lastRowId = id;
  }
  return cycles;
}

bool tableExists(SqliteConnection& connection, const char* name) {
  SqliteStatement query(connection.handle(),
                        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;");
  query.bind(1, std::string(name));
  return query.step();
}

// Whether the runs table has the heights column (a session written before heights were kept
// has not).
bool runsHaveHeights(SqliteConnection& connection) {
  SqliteStatement query(connection.handle(),
                        "SELECT 1 FROM pragma_table_info('session_runs') WHERE name = 'heights';");
  return query.step();
}

}  // namespace

const char* runClockName(RunClock clock) {
  switch (clock) {
    case RunClock::Wall:
      return "wall";
    case RunClock::Record:
      return "record";
    case RunClock::Virtual:
      return "virtual";
  }
  return "virtual";
}

// Compares against runClockName instead of holding a second list of spellings, so writing and
// reading cannot drift apart. An unknown name gives nothing, and the caller picks the fallback.
std::optional<RunClock> runClockNamed(const std::string& name) {
  for (RunClock clock : {RunClock::Wall, RunClock::Record, RunClock::Virtual}) {
    if (name == runClockName(clock)) return clock;
  }
  return std::nullopt;
}

// The run number is left out, so SQLite assigns it as the table's INTEGER PRIMARY KEY.
const char* const kInsertRunStatement =
    "INSERT INTO \"session_runs\" (\"started_us\", \"clock\", \"positioning\", \"heights\") "
    "VALUES (?1, ?2, ?3, ?4);";
const char* const kUpdateRunHeightsStatement =
    "UPDATE \"session_runs\" SET \"heights\" = ?1 WHERE \"run\" = ?2;";
const char* const kInsertCycleStatement =
    "INSERT INTO \"session_cycles\" (\"run\", \"cycle_id\", \"first_row_id\", \"last_row_id\", "
    "\"time_us\") VALUES (?1, ?2, ?3, ?4, ?5);";

// Can be repeated on the same session. IF NOT EXISTS leaves an older runs table as it stands,
// which is why the heights column is checked separately afterwards.
void createTimeAxisTables(SqliteConnection& connection) {
  connection.execute(
      "CREATE TABLE IF NOT EXISTS \"session_runs\" (\"run\" INTEGER PRIMARY KEY, \"started_us\" "
      "INTEGER NOT NULL, \"clock\" TEXT NOT NULL, \"positioning\" TEXT NOT NULL, \"heights\" "
      "TEXT);");
  // A session written before the devices' heights were recorded gains the column; its runs
  // have none (NULL).
  if (!runsHaveHeights(connection))
    connection.execute("ALTER TABLE \"session_runs\" ADD COLUMN \"heights\" TEXT;");
  connection.execute(
      "CREATE TABLE IF NOT EXISTS \"session_cycles\" (\"run\" INTEGER NOT NULL, \"cycle_id\" "
      "INTEGER, \"first_row_id\" INTEGER NOT NULL, \"last_row_id\" INTEGER NOT NULL, \"time_us\" "
      "INTEGER NOT NULL);");
  connection.execute(
      "CREATE INDEX IF NOT EXISTS \"session_cycles_time\" ON \"session_cycles\" (\"time_us\");");
}

bool hasTimeAxis(SqliteConnection& connection) {
  return tableExists(connection, kCyclesTable) && tableExists(connection, kRunsTable);
}

std::vector<SessionRun> readRuns(SqliteConnection& connection) {
  std::vector<SessionRun> runs;
  if (!hasTimeAxis(connection)) return runs;
  // Decides the query's column list, because selecting a column the table lacks would fail when
  // the statement is prepared. Reading therefore never has to alter an older session.
  const bool heights = runsHaveHeights(connection);
  SqliteStatement query(connection.handle(),
                        heights ? "SELECT \"run\", \"started_us\", \"clock\", \"positioning\", "
                                  "\"heights\" FROM \"session_runs\" ORDER BY \"run\";"
                                : "SELECT \"run\", \"started_us\", \"clock\", \"positioning\" "
                                  "FROM \"session_runs\" ORDER BY \"run\";");
  while (query.step()) {
    SessionRun run;
    run.run = integerOf(query.column(0)).value_or(0);
    run.startedMicros = integerOf(query.column(1)).value_or(0);
    run.clock = runClockNamed(textOf(query.column(2))).value_or(RunClock::Virtual);
    run.positioning = textOf(query.column(3));
    if (heights) run.heights = textOf(query.column(4));
    runs.push_back(std::move(run));
  }
  return runs;
}

// Works in row order, not time order: first the rows before the first recorded cycle, then each
// recorded cycle followed by the uncovered rows up to the next. Without recorded cycles the whole
// table is estimated, starting at 0.
std::vector<AxisCycle> readTimeAxis(SqliteConnection& connection) {
  std::vector<AxisCycle> timed;
  if (hasTimeAxis(connection)) {
    SqliteStatement query(connection.handle(),
                          "SELECT \"run\", \"cycle_id\", \"first_row_id\", \"last_row_id\", "
                          "\"time_us\" FROM \"session_cycles\" ORDER BY \"first_row_id\";");
    while (query.step()) {
      AxisCycle cycle;
      cycle.run = integerOf(query.column(0)).value_or(0);
      cycle.cycleId = integerOf(query.column(1));
      cycle.firstRowId = integerOf(query.column(2)).value_or(0);
      cycle.lastRowId = integerOf(query.column(3)).value_or(0);
      cycle.timeMicros = integerOf(query.column(4)).value_or(0);
      timed.push_back(cycle);
    }
  }
  constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();
  std::vector<AxisCycle> axis;
  axis.reserve(timed.size());
  // Rows before the first timed cycle end 80 ms before it, one cycle apart; rows after a timed
  // cycle follow it 80 ms apart.
  std::vector<AxisCycle> before =
      estimatedCycles(connection, std::numeric_limits<std::int64_t>::min(),
                      timed.empty() ? kNoEnd : timed.front().firstRowId);
  const std::int64_t firstTime = timed.empty() ? 0 : timed.front().timeMicros;
  const auto count = static_cast<std::int64_t>(before.size());
  for (std::int64_t i = 0; i < count; ++i) {
    AxisCycle cycle = before[static_cast<std::size_t>(i)];
    // With the first recorded cycle at 1,000,000 and three cycles before it, these get 760,000,
    // 840,000 and 920,000. With none recorded they get 0, 80,000 and 160,000.
    cycle.timeMicros =
        timed.empty() ? i * kNominalCycleMicros : firstTime - (count - i) * kNominalCycleMicros;
    axis.push_back(cycle);
  }
  for (std::size_t t = 0; t < timed.size(); ++t) {
    axis.push_back(timed[t]);
    const std::int64_t next = t + 1 < timed.size() ? timed[t + 1].firstRowId : kNoEnd;
    // Adjoining cycles leave no rows between them, which saves a query per cycle. The last one has
    // kNoEnd as its next, so the rows after it are still looked up.
    if (next == timed[t].lastRowId + 1) continue;
    std::int64_t time = timed[t].timeMicros;
    for (AxisCycle cycle : estimatedCycles(connection, timed[t].lastRowId, next)) {
      time += kNominalCycleMicros;
      cycle.timeMicros = time;
      axis.push_back(cycle);
    }
  }
  return axis;
}

// Times count from the axis's first cycle, and the range includes its start but not its end;
// without an end it runs to the last cycle. Every cycle is tested, as row order does not promise
// rising times.
std::vector<IdRange> rowsOpenedIn(const std::vector<AxisCycle>& axis,
                                  const SessionTimeRange& range) {
  std::vector<IdRange> ranges;
  if (axis.empty()) return ranges;
  const std::int64_t origin = axis.front().timeMicros;
  for (const AxisCycle& cycle : axis) {
    const std::int64_t at = cycle.timeMicros - origin;
    if (at < range.fromMicros || (range.toMicros && at >= *range.toMicros)) continue;
    // Cycles whose ids adjoin merge: rows 5 to 8 and 9 to 12 become 5 to 12. A skipped cycle or a
    // gap in the ids starts a new range.
    if (!ranges.empty() && ranges.back().last + 1 == cycle.firstRowId) {
      ranges.back().last = cycle.lastRowId;
    } else {
      ranges.push_back({cycle.firstRowId, cycle.lastRowId});
    }
  }
  return ranges;
}

// The magnitude is taken as unsigned, adding 1 before negating, because the lowest 64-bit value
// has no positive counterpart. 1,234,500 gives "1.235" and -1,500 gives "-0.002"; the sign is
// printed separately, since the whole seconds may be 0.
std::string secondsText(std::int64_t micros) {
  const bool negative = micros < 0;
  // Rounded to the millisecond, away from zero at the half.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(micros + 1)) + 1 : static_cast<std::uint64_t>(micros);
  const std::uint64_t millis = (magnitude + 500) / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%s%" PRIu64 ".%03" PRIu64, negative ? "-" : "", millis / 1000,
                millis % 1000);
  return text;
}

}  // namespace velk
