/*
 * Streams a session's smoothed positions to a handler, joining each table row with its cycle's
 * time, its run's mode, station and frame, and its tag's name. The time axis, runs and context are
 * read first, in the same transaction as the rows, so the lookups agree with the rows they
 * describe. One cursor then moves along the axis beside the rows, which both come in id order.
 * Coordinates stay in the survey's frame until the last step before the handler, where a site
 * query converts them.
 */
#include "core/export/position_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "core/model/sql_value_of.h"
#include "core/site/site_frame.h"
#include "core/store/session_context.h"
#include "core/store/session_file.h"
#include "core/store/sqlite_handle.h"
#include "core/store/store_errors.h"

namespace velk {
namespace {

// A row's period starts this long after the frame that opened its cycle.
constexpr std::int64_t kPeriodMicros = 5'000;

// The rows with a smoothed position in an id range, and the solve of those with a raw one where
// the session kept it.
constexpr const char* kPositionRowsStatement =
    "SELECT \"id\", \"cycle_id\", \"period_id\", \"did\", \"xu\", \"yu\", \"x\", \"y\" FROM "
    "\"tof_data_table\" WHERE \"id\" BETWEEN ?1 AND ?2 AND \"x\" IS NOT NULL AND \"y\" IS NOT "
    "NULL AND \"period_id\" IS NOT NULL ORDER BY \"id\";";
// The first eight columns match the statement above, so one loop reads both. The LEFT JOIN keeps
// rows without a fix, with null in the last two columns.
constexpr const char* kPositionRowsWithFixesStatement =
    "SELECT t.\"id\", t.\"cycle_id\", t.\"period_id\", t.\"did\", t.\"xu\", t.\"yu\", t.\"x\", "
    "t.\"y\", f.\"anchors\", f.\"residual_mm\" FROM \"tof_data_table\" AS t LEFT JOIN "
    "\"session_fixes\" AS f ON f.\"row_id\" = t.\"id\" WHERE t.\"id\" BETWEEN ?1 AND ?2 AND "
    "t.\"x\" IS NOT NULL AND t.\"y\" IS NOT NULL AND t.\"period_id\" IS NOT NULL ORDER BY "
    "t.\"id\";";

// Needed before choosing a statement: preparing one that names a missing table fails.
bool hasTable(SqliteConnection& connection, const char* name) {
  SqliteStatement query(connection.handle(),
                        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;");
  query.bind(1, std::string(name));
  return query.step();
}

SiteFrame siteFrameOf(const RecordedSiteFrame& recorded) {
  return SiteFrame{recorded.mirrored, recorded.rotationRadians, recorded.offsetXMm,
                   recorded.offsetYMm};
}

// Each run's frame: its own where it recorded one, else the last one the session recorded (a
// run continued on the same installation without the frame said again).
std::map<std::int64_t, SiteFrame> siteFramesByRun(const SessionContext& context,
                                                  const std::vector<SessionRun>& runs,
                                                  const std::filesystem::path& session) {
  // Each recorded frame overwrites the one before, so the last in the context's order remains.
  std::optional<SiteFrame> last;
  for (const auto& [run, recorded] : context.runs)
    if (recorded.siteFrame) last = siteFrameOf(*recorded.siteFrame);
  if (!last) {
    throw NoSiteFrameError(session.string() +
                           " records no site frame: its positions are in the survey's frame only "
                           "(give --frame survey)");
  }
  std::map<std::int64_t, SiteFrame> frames;
  frames[0] = *last;  // rows older than the time axis
  for (const SessionRun& run : runs) {
    const auto found = context.runs.find(run.run);
    // Runs missing from the context and runs without a frame are treated alike, also when they
    // came before the recorded one: if only run 3 recorded a frame, runs 1 and 2 use it too.
    frames[run.run] = found != context.runs.end() && found->second.siteFrame
                          ? siteFrameOf(*found->second.siteFrame)
                          : *last;
  }
  return frames;
}

// Writes thousandths as a decimal with integer arithmetic only: -4002 gives the sign, 4002 / 1000
// = 4 and 4002 % 1000 = 2, padded to "-4.002". The sign is written apart because -2 / 1000 is 0
// and would lose it.
void appendMillis(char* text, std::size_t size, std::int64_t millis) {
  const bool negative = millis < 0;
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing, since its positive
  // counterpart does not fit the signed type.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(millis + 1)) + 1 : static_cast<std::uint64_t>(millis);
  std::snprintf(text, size, "%s%" PRIu64 ".%03" PRIu64, negative ? "-" : "", magnitude / 1000,
                magnitude % 1000);
}

}  // namespace

std::string metresText(double millimetres) {
  // Halves round away from zero: 1234.5 becomes 1235, "1.235". A value such as -0.4 rounds to a
  // negative zero, whose sign the integer cast drops.
  const double rounded = std::round(millimetres);
  auto millis = static_cast<std::int64_t>(rounded);
  if (millis == 0) millis = 0;  // no "-0.000"
  char text[48];
  appendMillis(text, sizeof text, millis);
  return text;
}

void forEachPositionRow(const std::filesystem::path& session, const PositionQuery& query,
                        const PositionRowHandler& handle) {
  SqliteConnection connection;
  openSessionForReading(connection, session, /*forSalvage=*/false, SessionReadLocking::Locked);
  // One snapshot for the axis, the context and the rows, whatever a writer does meanwhile.
  connection.execute("BEGIN;");
  try {
    const std::vector<AxisCycle> axis = readTimeAxis(connection);
    const std::vector<SessionRun> runs = readRuns(connection);
    const SessionContext context = readSessionContext(connection);
    std::map<std::int64_t, SiteFrame> frames;
    // Built only when asked for, so a survey query works on a session without a site frame.
    if (query.frame == PositionFrame::Site) frames = siteFramesByRun(context, runs, session);
    std::map<std::int64_t, const SessionRun*> runsById;
    // The map points into runs, which must stay unchanged as long as the map is used.
    for (const SessionRun& run : runs) runsById[run.run] = &run;

    std::vector<IdRange> ranges;
    if (query.range) {
      ranges = rowsOpenedIn(axis, *query.range);
    } else if (!axis.empty()) {
      // One range spans the whole axis. Without a range asked for, an empty axis leaves nothing to
      // read and the handler is never called.
      ranges.push_back({axis.front().firstRowId, axis.back().lastRowId});
    }
    // The origin is the session's first cycle even when a range is asked for: rows from a minute
    // in start near 60,000,000, not at 0.
    const std::int64_t origin = axis.empty() ? 0 : axis.front().timeMicros;

    const bool fixes = hasTable(connection, kFixesTable);
    SqliteStatement rows(connection.handle(),
                         fixes ? kPositionRowsWithFixesStatement : kPositionRowsStatement);
    // Declared outside the range loop so that the cursor carries on from one range to the next
    // instead of searching from the start.
    auto cycle = axis.begin();
    bool going = true;
    for (const IdRange& range : ranges) {
      if (!going) break;
      // SQLite refuses new bindings on a statement that is still running, so it is reset before
      // each range.
      rows.reset();
      rows.bindInteger(1, range.first);
      rows.bindInteger(2, range.last);
      while (going && rows.step()) {
        PositionRow row;
        row.rowId = rows.columnInteger(0);
        row.cycleId = rows.columnInteger(1);
        row.periodId = static_cast<int>(rows.columnInteger(2));
        rows.columnText(3, row.tag);
        // The axis is in row order and so are the rows: its cycle is at or after the last one.
        while (cycle != axis.end() && cycle->lastRowId < row.rowId) ++cycle;
        if (cycle == axis.end() || cycle->firstRowId > row.rowId) {
          // A row no cycle holds cannot be timed; the axis covers every row, so this is a
          // session changed under the read, which the snapshot rules out.
          cycle = std::lower_bound(
              axis.begin(), axis.end(), row.rowId,
              [](const AxisCycle& c, std::int64_t id) { return c.lastRowId < id; });
          if (cycle == axis.end() || cycle->firstRowId > row.rowId) continue;
        }
        // With a cycle at 1,000,000, period 3 is at 1,015,000; with the origin at 400,000 its
        // session time is 615,000.
        const std::int64_t at = cycle->timeMicros + row.periodId * kPeriodMicros;
        row.sessionMicros = at - origin;
        const auto run = runsById.find(cycle->run);
        if (run != runsById.end()) {
          row.mode = run->second->positioning;
          // An estimated cycle time still gives the session time above, but is not passed off as a
          // wall clock reading.
          if (run->second->clock == RunClock::Wall && !cycle->estimated) row.wallMicros = at;
        }
        if (const auto found = context.runs.find(cycle->run); found != context.runs.end())
          row.station = found->second.station;
        if (const auto name = context.deviceNames.find(row.tag); name != context.deviceNames.end())
          row.name = name->second;
        row.xMm = static_cast<double>(rows.columnInteger(6));
        row.yMm = static_cast<double>(rows.columnInteger(7));
        // The raw pair is set together or not at all; the site conversion below tests only rawXMm
        // and relies on that.
        if (rows.columnType(4) == SQLITE_INTEGER && rows.columnType(5) == SQLITE_INTEGER) {
          row.rawXMm = static_cast<double>(rows.columnInteger(4));
          row.rawYMm = static_cast<double>(rows.columnInteger(5));
        }
        // The flag must be tested first, because the statement without the join has no column 8. A
        // null there means the row has no fix.
        if (fixes && rows.columnType(8) == SQLITE_INTEGER) {
          row.anchors = static_cast<int>(rows.columnInteger(8));
          row.residualMm = rows.columnReal(9);
        }
        if (query.frame == PositionFrame::Site) {
          const auto frame = frames.find(cycle->run);
          // Run 0 always has an entry once site frames are built, so a cycle whose run is not
          // listed still gets a frame.
          const SiteFrame& site = frame != frames.end() ? frame->second : frames.at(0);
          // Both survey coordinates go into one conversion before either is overwritten.
          const Point2 smoothed = site.toSite(row.xMm, row.yMm);
          row.xMm = smoothed.x;
          row.yMm = smoothed.y;
          if (row.rawXMm) {
            const Point2 raw = site.toSite(*row.rawXMm, *row.rawYMm);
            row.rawXMm = raw.x;
            row.rawYMm = raw.y;
          }
        }
        // A false from the handler ends both loops, and the transaction is still committed as
        // after a full read.
        going = handle(row);
      }
    }
    connection.execute("COMMIT;");
  } catch (const DatabaseError& error) {
    // Only codes that mean damage are turned into an error naming the session; other database
    // errors pass on unchanged.
    if (isDamageCode(error.code())) throw damagedError(session, error.code());
    throw;
  }
}

}  // namespace velk
