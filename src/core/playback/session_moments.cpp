/*
 * Rebuilds what a recorded session shows at a chosen time: the anchor layout, the devices heard
 * and the tags' recent raw and smoothed points. Loading turns the session's cycles into parallel
 * vectors of cycles, times and run starts, and a time is looked up there to find the range of row
 * ids to read. A seek builds the moment from nothing; an advance extends the same moment with the
 * newly reached cycles and drops what has left the trail, or falls back on a seek. Both return a
 * reference to one shared moment, which the next call changes.
 */
#include "core/playback/session_moments.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>

#include <sqlite3.h>

#include "core/store/measurement_store.h"

namespace velk {
namespace {

// The survey writes its lines into the first rows of its run, one per anchor; no installation
// has more anchors than this.
constexpr std::int64_t kLayoutRowsSearched = 256;

const std::string* textOf(const SqlValue& value) {
  return std::get_if<std::string>(&value);
}

// The view points into SQLite's own memory and is good only until the statement is stepped or
// reset, so a caller that needs the text for a later row copies it.
std::string_view columnText(sqlite3_stmt* query, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, column));
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(query, column))};
}

}  // namespace

SessionMoments::SessionMoments(const std::filesystem::path& session, SessionReadLocking locking)
    : path_(session) {
  openSessionForReading(connection_, session, false, locking);
  // Only the columns a moment shows, by row id: the primary key's range, never a scan.
  sqlite3_stmt* rows = nullptr;
  const int prepared = sqlite3_prepare_v3(
      connection_.handle(),
      "SELECT \"id\", \"did\", \"dida2a\", \"xu\", \"yu\", \"x\", \"y\" FROM \"tof_data_table\" "
      "WHERE \"id\" BETWEEN ?1 AND ?2 ORDER BY \"id\";",
      -1, SQLITE_PREPARE_PERSISTENT, &rows, nullptr);
  rowsStatement_.reset(rows);
  if (prepared != SQLITE_OK) {
    throw DatabaseError(
        std::string("preparing a moment's query failed: ") + sqlite3_errmsg(connection_.handle()),
        prepared);
  }
  linesQuery_ = std::make_unique<SqliteStatement>(
      connection_.handle(),
      "SELECT \"params\" FROM \"tof_data_table\" WHERE \"id\" BETWEEN ?1 AND ?2 AND \"params\" "
      "LIKE 'DID:%' ORDER BY \"id\";");
  loadAxis();
}

void SessionMoments::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

SessionMoments::~SessionMoments() {
  // The statements go before their connection.
  rowsStatement_.reset();
  linesQuery_.reset();
}

// Both reads finish before the vectors are cleared, so a read that throws leaves the previous axis
// in place.
void SessionMoments::loadAxis() {
  std::vector<AxisCycle> axis;
  try {
    axis = readTimeAxis(connection_);
    runs_ = readRuns(connection_);
  } catch (const DatabaseError& error) {
    if (isDamageCode(error.code())) throw damagedError(path_, error.code());
    throw;
  }
  axis_.clear();
  times_.clear();
  runStart_.clear();
  firstRowOfRun_.clear();
  estimated_ = false;
  append(axis);
  // The timeline's origin is the first cycle, so its clock is that of the run holding that cycle;
  // it stays Virtual when there is no cycle or no matching run.
  originClock_ = RunClock::Virtual;
  if (!axis_.empty()) {
    for (const SessionRun& run : runs_) {
      if (run.run == axis_.front().run) originClock_ = run.clock;
    }
  }
}

// Keeps axis_, times_ and runStart_ the same length, so one index serves all three. Times count
// from the first cycle, which is pushed before it is read as the origin.
void SessionMoments::append(const std::vector<AxisCycle>& cycles) {
  axis_.reserve(axis_.size() + cycles.size());
  times_.reserve(axis_.size() + cycles.size());
  runStart_.reserve(axis_.size() + cycles.size());
  for (const AxisCycle& cycle : cycles) {
    axis_.push_back(cycle);
    // Runs on different clocks may not follow on in time; the timeline never runs backwards.
    const std::int64_t at = cycle.timeMicros - axis_.front().timeMicros;
    // Cycle times of 100, 250 and 180 become 0, 150 and 150. The binary searches over times_
    // depend on this order.
    times_.push_back(times_.empty() ? at : std::max(times_.back(), at));
    estimated_ = estimated_ || cycle.estimated;
    std::int64_t start = axis_.front().firstRowId;
    if (cycle.run != 0) {
      // emplace keeps the first value stored for a run: cycles of one run starting at rows 40 and
      // 55 both get 40. The row id thus identifies the run in later comparisons.
      start = firstRowOfRun_.emplace(cycle.run, cycle.firstRowId).first->second;
    } else if (!runStart_.empty()) {
      // Rows stored without a time after a timed cycle belong to that cycle's process.
      start = runStart_.back();
    }
    runStart_.push_back(start);
  }
}

bool SessionMoments::refresh() {
  // A session being written gains timed cycles at its end: only those are read. Anything else (no
  // axis yet, rows stored without a time) reads the axis again whole.
  if (axis_.empty() || axis_.back().estimated) {
    const std::size_t before = axis_.size();
    const std::int64_t lastRow = axis_.empty() ? 0 : axis_.back().lastRowId;
    loadAxis();
    // The last row is compared as well as the count, so a last cycle that merely grew is reported
    // as a change too.
    return axis_.size() != before || (!axis_.empty() && axis_.back().lastRowId != lastRow);
  }
  std::vector<AxisCycle> added;
  try {
    SqliteStatement query(connection_.handle(),
                          "SELECT \"run\", \"cycle_id\", \"first_row_id\", \"last_row_id\", "
                          "\"time_us\" FROM \"session_cycles\" WHERE \"first_row_id\" > ?1 "
                          "ORDER BY \"first_row_id\";");
    query.bind(1, axis_.back().lastRowId);
    while (query.step()) {
      AxisCycle cycle;
      const auto number = [&query](int column) {
        const SqlValue value = query.column(column);
        const auto* integer = std::get_if<std::int64_t>(&value);
        return integer != nullptr ? std::optional<std::int64_t>(*integer) : std::nullopt;
      };
      // A value that is not an integer counts as absent; a run of 0 is then treated by append as a
      // cycle without a run of its own.
      cycle.run = number(0).value_or(0);
      cycle.cycleId = number(1);
      cycle.firstRowId = number(2).value_or(0);
      cycle.lastRowId = number(3).value_or(0);
      cycle.timeMicros = number(4).value_or(0);
      added.push_back(cycle);
    }
    if (!added.empty()) runs_ = readRuns(connection_);
  } catch (const DatabaseError& error) {
    if (isDamageCode(error.code())) throw damagedError(path_, error.code());
    throw;
  }
  append(added);
  return !added.empty();
}

// Gives the last cycle at or before the time: with times 0, 150, 150 and 300, a time of 200 gives
// index 2. An earlier time gives 0, and so does an empty axis, so callers must rule that out
// before using the index.
std::size_t SessionMoments::cycleAt(std::int64_t timeMicros) const {
  const auto after = std::upper_bound(times_.begin(), times_.end(), timeMicros);
  if (after == times_.begin()) return 0;
  return static_cast<std::size_t>(std::distance(times_.begin(), after) - 1);
}

void SessionMoments::setTrailMicros(std::int64_t trail) {
  trailMicros_ = std::max<std::int64_t>(trail, 0);
  // The points held were cut to the old trail, so the next advance has to seek.
  hasMoment_ = false;
}

// Finds the anchors for the run starting at this row, recursing to earlier runs when it has no
// anchor lines, and remembers the answer by start row.
const std::vector<RecordedAnchor>& SessionMoments::layoutOfRunStart(std::int64_t runStartRow) {
  if (const auto found = layouts_.find(runStartRow); found != layouts_.end()) return found->second;
  std::vector<RecordedAnchor> layout;
  {
    // The block ends this use of the shared query before the recursion below runs the same
    // statement again.
    StatementUse use(*linesQuery_);
    use->bind(1, runStartRow);
    // BETWEEN includes both ends, hence the minus one: a run starting at row 1000 is searched
    // through row 1255.
    use->bind(2, runStartRow + kLayoutRowsSearched - 1);
    while (use->step()) {
      const SqlValue params = use->column(0);
      if (const std::string* line = textOf(params)) {
        if (auto anchor = parseAnchorLine(*line)) layout.push_back(std::move(*anchor));
      }
    }
  }
  if (layout.empty()) {
    // A run without a survey of its own: the latest earlier run that had one.
    const auto earlier = std::lower_bound(runStart_.begin(), runStart_.end(), runStartRow);
    if (earlier != runStart_.begin()) {
      // With run starts 1, 1, 400, 400 and 900, asking for 900 steps back to 400. The start row
      // shrinks at each step, which ends the recursion.
      const std::int64_t previous = *std::prev(earlier);
      if (previous < runStartRow) layout = layoutOfRunStart(previous);
    }
  }
  return layouts_.emplace(runStartRow, std::move(layout)).first->second;
}

const SessionMoment& SessionMoments::seek(std::int64_t timeMicros) {
  moment_ = SessionMoment{};
  moment_.timeMicros = timeMicros;
  hasMoment_ = true;
  // The first time is 0, so a negative time gets a fresh moment with just its time set.
  if (times_.empty() || timeMicros < times_.front()) return moment_;
  const std::size_t at = cycleAt(timeMicros);
  moment_.cycleIndex = at;
  moment_.beforeFirstCycle = false;
  moment_.layout = layoutOfRunStart(runStart_[at]);
  // Layout anchors are listed even if no row in the trail mentions them.
  for (const RecordedAnchor& anchor : moment_.layout) moment_.devices[anchor.id].anchor = true;
  // The trail: cycles after the oldest time it reaches, of the moment's run only.
  const std::int64_t oldest = timeMicros - trailMicros_;
  // The first cycle strictly later than the oldest time: at time 100 with a trail of 10, a cycle
  // at 90 is left out and one at 91 is read. With a trail of 0 this lies past the current cycle,
  // so no rows are read.
  std::size_t from = static_cast<std::size_t>(
      std::distance(times_.begin(), std::upper_bound(times_.begin(), times_.end(), oldest)));
  const auto runBegin = std::lower_bound(runStart_.begin(), runStart_.end(), runStart_[at]);
  from = std::max(from, static_cast<std::size_t>(std::distance(runStart_.begin(), runBegin)));
  if (from <= at) readCycles(from, at);
  return moment_;
}

const SessionMoment& SessionMoments::advanceTo(std::int64_t timeMicros) {
  // An advance of a whole trail or more would keep none of the old points, so it seeks. With a
  // trail of 0 that is the case for every call.
  if (!hasMoment_ || moment_.beforeFirstCycle || timeMicros < moment_.timeMicros ||
      timeMicros - moment_.timeMicros >= trailMicros_) {
    return seek(timeMicros);
  }
  const std::size_t at = cycleAt(timeMicros);
  // Another run may have another layout, and a trail does not cross runs, so the moment cannot be
  // extended.
  if (runStart_[at] != runStart_[moment_.cycleIndex]) return seek(timeMicros);
  if (at > moment_.cycleIndex) readCycles(moment_.cycleIndex + 1, at);
  moment_.cycleIndex = at;
  moment_.timeMicros = timeMicros;
  // The same cutoff as in seek: going from 20 s to 25 s with a 10 s trail drops points at 15 s and
  // earlier.
  dropBefore(timeMicros - trailMicros_);
  return moment_;
}

// Adds the rows of cycles from through to, both included, to the current moment without clearing
// it. The caller makes sure that from is not past to.
void SessionMoments::readCycles(std::size_t from, std::size_t to) {
  // Straight on SQLite's own statement: a moment reads thousands of rows, and building a value
  // (and copying the device's id) for every cell would cost most of the seek.
  sqlite3_stmt* query = rowsStatement_.get();
  // SQLite refuses to bind to a statement that has been stepped and not reset.
  sqlite3_reset(query);
  sqlite3_bind_int64(query, 1, axis_[from].firstRowId);
  sqlite3_bind_int64(query, 2, axis_[to].lastRowId);
  std::size_t cycle = from;
  std::string lastDid;
  DeviceAtMoment* device = nullptr;
  TagAtMoment* tag = nullptr;
  std::string lastMeasuring;
  int result = SQLITE_OK;
  while ((result = sqlite3_step(query)) == SQLITE_ROW) {
    // Rows come in id order, so the cycle index just moves forward. With cycles over rows 10 to 19
    // and 25 to 30, row 22 takes the second cycle's time.
    const std::int64_t id = sqlite3_column_int64(query, 0);
    while (cycle < to && id > axis_[cycle].lastRowId) ++cycle;
    const std::int64_t time = times_[cycle];
    if (sqlite3_column_type(query, 2) == SQLITE_TEXT) {
      const std::string_view measuring = columnText(query, 2);
      if (measuring != lastMeasuring) {
        lastMeasuring = measuring;
        moment_.devices[lastMeasuring].anchor = true;
      }
    }
    if (sqlite3_column_type(query, 1) != SQLITE_TEXT) continue;
    const std::string_view did = columnText(query, 1);
    // The map is searched again only when the id changes. The pointer is held while the anchor
    // marking above may insert other devices, so the map must not move its entries when it grows.
    if (device == nullptr || did != lastDid) {
      lastDid = did;
      device = &moment_.devices[lastDid];
      tag = nullptr;
    }
    device->lastHeardMicros = std::max(device->lastHeardMicros, time);
    ++device->rows;
    const bool raw = sqlite3_column_type(query, 3) != SQLITE_NULL &&
                     sqlite3_column_type(query, 4) != SQLITE_NULL;
    const bool smoothed = sqlite3_column_type(query, 5) != SQLITE_NULL &&
                          sqlite3_column_type(query, 6) != SQLITE_NULL;
    if (!raw && !smoothed) continue;
    // The tag entry is made at the first complete position, so a device that has none does not
    // appear among the tags.
    if (tag == nullptr) tag = &moment_.tags[lastDid];
    tag->lastHeardMicros = std::max(tag->lastHeardMicros, time);
    if (raw) {
      tag->raw.push_back({time, static_cast<double>(sqlite3_column_int64(query, 3)),
                          static_cast<double>(sqlite3_column_int64(query, 4))});
    }
    if (smoothed) {
      const TimedPoint point{time, static_cast<double>(sqlite3_column_int64(query, 5)),
                             static_cast<double>(sqlite3_column_int64(query, 6))};
      // A cycle often repeats one point in several periods; one is enough for the line.
      if (!tag->track.empty() && tag->track.back().x == point.x && tag->track.back().y == point.y) {
        // Moving the time forward keeps a resting tag's point in the trail: one seen at 100 and
        // again at 200 survives a cutoff of 150.
        tag->track.back().timeMicros = point.timeMicros;
      } else {
        tag->track.push_back(point);
      }
    }
  }
  if (result != SQLITE_DONE) {
    // The code and the text are taken before the reset, since they belong to the connection and
    // later calls on it may replace them.
    const int code = sqlite3_extended_errcode(connection_.handle());
    const std::string message = sqlite3_errmsg(connection_.handle());
    sqlite3_reset(query);
    if (isDamageCode(code)) throw damagedError(path_, code);
    throw DatabaseError("reading the rows of a moment failed: " + message, code);
  }
  sqlite3_reset(query);
}

// Points were appended in time order, so the expired ones form a prefix and the erase can stop at
// the first one to keep.
void SessionMoments::dropBefore(std::int64_t oldestMicros) {
  auto tooOld = [oldestMicros](const TimedPoint& p) { return p.timeMicros <= oldestMicros; };
  for (auto it = moment_.tags.begin(); it != moment_.tags.end();) {
    TagAtMoment& tag = it->second;
    tag.raw.erase(tag.raw.begin(), std::find_if_not(tag.raw.begin(), tag.raw.end(), tooOld));
    tag.track.erase(tag.track.begin(),
                    std::find_if_not(tag.track.begin(), tag.track.end(), tooOld));
    it = tag.raw.empty() && tag.track.empty() ? moment_.tags.erase(it) : std::next(it);
  }
  // A silent anchor of the layout stays listed, as it would be after a seek to the same time.
  std::set<std::string> layoutIds;
  for (const RecordedAnchor& anchor : moment_.layout) layoutIds.insert(anchor.id);
  for (auto it = moment_.devices.begin(); it != moment_.devices.end();) {
    const bool keep = it->second.lastHeardMicros > oldestMicros || layoutIds.count(it->first) > 0;
    it = keep ? std::next(it) : moment_.devices.erase(it);
  }
}

}  // namespace velk
