#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/utc_text.h"

namespace velk {

class SqliteConnection;

// What a run's cycle times count.
enum class RunClock {
  Wall,     // the wall clock: microseconds since 1970-01-01 UTC (a live session)
  Record,   // a timed capture's record times, in microseconds (a replay of one)
  Virtual,  // the replay's virtual clock, in microseconds (a raw capture)
};

// "wall", "record", "virtual".
const char* runClockName(RunClock clock);
std::optional<RunClock> runClockNamed(const std::string& name);

// Who writes a session now: one row of the session's runs, added with the run's first cycle.
struct RunDescription {
  std::string positioning = "specified";  // the positioning mode that made the run's positions
  // The devices' heights the run was given, as JSON (see InstallationHeights); empty for none.
  std::string heights;
  RunClock clock = RunClock::Virtual;
  // Added to the event loop's clock (microseconds since the loop started) to give a cycle's
  // time: the wall clock when the loop started, for a live session; 0 for a replay.
  std::int64_t clockOriginMicros = 0;
  // When the run started, microseconds since 1970-01-01 UTC (0: taken when the row is added).
  std::int64_t startedMicros = 0;
};

// A session's time axis lives beside the measurement table, in two tables of its own: the runs
// that wrote the session, and for every committed cycle its run, cycle id, first and last row id
// and time (the arrival time of the frame that opened it). The measurement table and its export
// do not change; a session written before the axis existed simply has neither table.
inline constexpr const char* kRunsTable = "session_runs";
inline constexpr const char* kCyclesTable = "session_cycles";

// Creates both tables and the cycles' time index where they are missing. Throws DatabaseError.
void createTimeAxisTables(SqliteConnection& connection);

// The statements the store writes the axis with.
// ?1 started, ?2 clock, ?3 positioning, ?4 heights (NULL for none)
extern const char* const kInsertRunStatement;
extern const char* const kUpdateRunHeightsStatement;  // ?1 heights (NULL for none), ?2 run
extern const char* const kInsertCycleStatement;  // ?1 run, ?2 cycle_id, ?3 first, ?4 last, ?5 time

// One run as read back.
struct SessionRun {
  std::int64_t run = 0;
  std::int64_t startedMicros = 0;
  RunClock clock = RunClock::Virtual;
  std::string positioning;
  std::string heights;  // the devices' heights the run was given, as JSON; empty for none
};

// One cycle on the axis, in row order. A cycle of a session (or of a part of one) written before
// the axis existed is told from the rows' cycle ids and placed 80 ms after the one before it
// (`estimated`); its run is 0.
struct AxisCycle {
  std::int64_t run = 0;
  std::optional<std::int64_t> cycleId;
  std::int64_t firstRowId = 0;
  std::int64_t lastRowId = 0;
  std::int64_t timeMicros = 0;
  bool estimated = false;
};

// The spacing of estimated cycle times: the devices' cycle.
inline constexpr std::int64_t kNominalCycleMicros = 80'000;

// Row ids from `first` to `last`, both included.
struct IdRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool operator==(const IdRange&) const = default;
};

// A stretch of a session's time, relative to its first cycle's time: [from, to), to open-ended
// when not given.
struct SessionTimeRange {
  std::int64_t fromMicros = 0;
  std::optional<std::int64_t> toMicros;
};

// The rows of the cycles of `axis` opened within `range` (relative to the first cycle's time),
// as ascending id ranges, adjacent cycles joined.
std::vector<IdRange> rowsOpenedIn(const std::vector<AxisCycle>& axis,
                                  const SessionTimeRange& range);

// Whether the session on `connection` has a time axis (the cycles table).
bool hasTimeAxis(SqliteConnection& connection);
// The runs, in order; none for a session without the axis. Throws DatabaseError.
std::vector<SessionRun> readRuns(SqliteConnection& connection);
// The whole axis in row order: the cycles the axis table holds and, for rows outside them (a
// session or a run written before the axis existed), cycles estimated from the rows' cycle ids.
// Reads only the axis and, for uncovered rows, their ids and cycle ids. Throws DatabaseError.
std::vector<AxisCycle> readTimeAxis(SqliteConnection& connection);

// Microseconds as seconds with three decimals ("12.345"); negative values keep their sign.
std::string secondsText(std::int64_t micros);

}  // namespace velk
