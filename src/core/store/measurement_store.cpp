#include "core/store/measurement_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "core/store/commit_batching.h"
#include "core/store/cycle_reach.h"
#include "core/store/row_binding.h"
#include "core/store/row_check.h"
#include "core/store/session_axis.h"
#include "core/store/session_file.h"
#include "core/store/session_run_writer.h"
#include "core/store/smoothed_write_back.h"
#include "core/store/sqlite_handle.h"
#include "core/store/statement_cache.h"
#include "core/store/store_inspector.h"
#include "core/store/tof_statements.h"
#include "core/store/tof_table.h"
#include "core/store/truncation.h"
#include "core/store/window_cache.h"
#include "core/store/write_transaction.h"
#include "core/store/zone_event_table.h"

namespace velk {
namespace {

constexpr std::int64_t kEventPeriod = 15;
constexpr std::int64_t kAnchorRangeRows = 8;

}  // namespace

// The parts of the store, each in a file of its own: the connection, its prepared statements,
// the open transaction, the run on the time axis, the reach of reads by cycle id, the smoothed
// cycles kept back, and the smoothing's windows.
struct MeasurementStore::Impl {
  Impl(DiagnosticOutput& out, StoreLocation where)
      : diagnostics(out),
        location(std::move(where)),
        writes(connection, statements, diagnostics, location.sessionFile),
        run(location.run, connection, statements, writes),
        batching(location.sessionFile && location.sync == SessionSync::Throwaway) {}

  DiagnosticOutput& diagnostics;
  const StoreLocation location;
  // Declared before the statements so that they are finalized before the connection closes.
  SqliteConnection connection;
  StatementCache statements{connection};
  WriteTransaction writes;
  SessionRunWriter run;
  CommitBatching batching;
  CycleReach reach{MeasurementStore::kCyclesInReach};
  SmoothedWriteBack smoothed;
  WindowCache windows;
  WindowCache::ReadFrom readWindow;       // a window the cache does not know, from the table
  std::vector<std::int64_t> insertedIds;  // of the batch being inserted
  // One INSERT of the batch being inserted: `count` rows of one shape from `first` on, each
  // with `columns` parameters.
  struct InsertRun {
    SqliteStatement* insert = nullptr;
    std::size_t first = 0;
    std::size_t count = 0;
    int columns = 0;
  };
  std::vector<InsertRun> insertRuns;

  // Opens the database on first use and creates the schema of a new database.
  void ensureOpen() {
    if (connection.isOpen()) return;
    if (location.sessionFile) {
      openSessionForWriting(connection, *location.sessionFile, location.sync);
      try {
        createTimeAxisTables(connection);
        createZoneEventTable(connection);
      } catch (...) {
        connection.close();
        throw;
      }
      // A continued session's rows are history: its cycle ids say nothing about ours.
      reach.startAt(writes.idSequence() + 1);
      return;
    }
    // The connection is only ever used from the main thread, so SQLite's own locking is off.
    connection.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    try {
      if (readUserVersion() == 0) {
        connection.execute(TofDataTable::createStatement());
        for (const std::string& index : TofDataTable::indexStatements()) connection.execute(index);
        createTimeAxisTables(connection);
        createZoneEventTable(connection);
        connection.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";");
      }
    } catch (...) {
      connection.close();
      throw;
    }
  }

  std::int64_t readUserVersion() {
    SqliteStatement pragma(connection.handle(), tof_sql::userVersion());
    pragma.step();
    const SqlValue value = pragma.column(0);
    const auto* version = std::get_if<std::int64_t>(&value);
    return version ? *version : 0;
  }

  SqliteStatement& statement(const std::string& sql) {
    ensureOpen();
    return statements.statement(sql);
  }

  bool beginUpdates(const char* operation) {
    ensureOpen();
    return writes.begin(operation);
  }

  // Writes the smoothed cycles kept back so far, in the order they were first written.
  void applySmoothed() {
    if (smoothed.empty()) return;
    std::vector<PendingSmoothedCycle> pending = smoothed.take();
    if (!beginUpdates("updateXYSpeedEstimation")) return;
    SqliteStatement& update = statement(tof_sql::updateSmoothedCycle());
    for (const PendingSmoothedCycle& cycle : pending) {
      writes.run(update, "updateXYSpeedEstimation", [&](SqliteStatement& prepared) {
        for (std::size_t period = 0; period < cycle.x.size(); ++period) {
          prepared.bind(static_cast<int>(2 * period + 1), cycle.x[period]);
          prepared.bind(static_cast<int>(2 * period + 2), cycle.y[period]);
        }
        prepared.bind(33, cycle.cycleId);
        prepared.bind(34, cycle.did);
        prepared.bind(35, cycle.reachFromId);
      });
    }
    smoothed.recycle(pending);
  }

  WindowCache::TableState tableState() {
    ensureOpen();
    return {reach.fromId(), writes.failures()};
  }
};

MeasurementStore::MeasurementStore(DiagnosticOutput& diagnostics, StoreLocation location)
    : impl_(std::make_unique<Impl>(diagnostics, std::move(location))) {
  impl_->readWindow = [this](std::int64_t first, const std::string& tag,
                             std::vector<WindowRow>& out) { positionsFrom(first, tag, out); };
}

MeasurementStore::~MeasurementStore() {
  // Updates made since the last cycle's commit are kept too.
  if (impl_->connection.isOpen()) flush();
}

void MeasurementStore::open() {
  impl_->ensureOpen();
}

const std::optional<std::filesystem::path>& MeasurementStore::sessionFile() const {
  return impl_->location.sessionFile;
}

void MeasurementStore::flush() {
  if (!impl_->connection.isOpen()) return;
  impl_->applySmoothed();
  if (!impl_->writes.open()) {
    impl_->writes.ended();  // SQLite ended it (a full disk rolls back)
    return;
  }
  impl_->batching.restart();
  // Also after the storage refused a write: what the transaction holds may still fit.
  impl_->writes.commit("flush");
}

void MeasurementStore::forEachRowBatch(std::size_t batchSize, const RowBatchHandler& handle) {
  impl_->applySmoothed();
  SqliteStatement& query = impl_->statement(tof_sql::selectAll());
  StatementUse use(query);
  forEachRowBatchOf(query, batchSize, handle);
}

std::string MeasurementStore::createTableStatement() {
  return TofDataTable::createStatement();
}

bool MeasurementStore::insertData(const std::vector<RowValues>& rows) {
  return insertRows(rows, std::nullopt);
}

bool MeasurementStore::insertCycle(const std::vector<RowValues>& rows, std::int64_t loopMicros) {
  return insertRows(rows, loopMicros);
}

bool MeasurementStore::insertRows(const std::vector<RowValues>& rows,
                                  std::optional<std::int64_t> loopMicros) {
  // The smoothing's windows follow what the table holds after the insert.
  bool stored = false;
  try {
    stored = insertCheckedRows(rows, loopMicros);
  } catch (...) {
    impl_->windows.rowsNotStored();
    throw;
  }
  if (stored) {
    if (!rows.empty()) impl_->windows.rowsInserted(rows, impl_->insertedIds);
  } else {
    impl_->windows.rowsNotStored();
  }
  return stored;
}

bool MeasurementStore::insertCheckedRows(const std::vector<RowValues>& rows,
                                         std::optional<std::int64_t> loopMicros) {
  if (rows.empty()) return true;
  // Check and prepare every row before the batch starts, so a refused row stores nothing.
  for (const RowValues& row : rows) checkRow(row, WriteMode::Insert);
  if (impl_->writes.stop()) return false;
  impl_->ensureOpen();
  // Rows of one shape that follow each other go in by one INSERT (up to kRowsPerInsert at a
  // time): the ids SQLite gives them follow each other too. A row that brings its own id goes in
  // alone, as such an id may land anywhere.
  const bool ownIds = std::any_of(rows.begin(), rows.end(),
                                  [](const RowValues& row) { return row.id.has_value(); });
  std::vector<Impl::InsertRun>& runs = impl_->insertRuns;
  runs.clear();
  for (std::size_t r = 0; r < rows.size();) {
    const std::uint64_t mask = rows[r].presentColumns();
    std::size_t count = 1;
    while (!ownIds && count < StatementCache::kRowsPerInsert && r + count < rows.size() &&
           rows[r + count].presentColumns() == mask)
      ++count;
    runs.push_back(
        Impl::InsertRun{&impl_->statements.insert(mask, count), r, count, std::popcount(mask)});
    r += count;
  }

  // The cycle's rows join the transaction that holds the updates made since the last commit,
  // and the commit ends both. A failed insert takes back the rows it got in, and only them.
  // Smoothed cycles kept back go in with each cycle's commit; a throwaway session keeps them
  // until its own, less frequent, commit (a cycle's values change for several cycles after it).
  // Values kept back for a cycle whose rows come now were written before those rows existed:
  // they go first, and find none of them, as they did then.
  if (!impl_->batching.throwaway() || impl_->smoothed.holdsCycleOf(rows)) impl_->applySmoothed();
  if (!impl_->beginUpdates("insertData")) return false;
  // Where a failed batch sets the id sequence back to: before its first row, unless a row
  // brings its own id (then the sequence is read, as such an id may move it anywhere).
  const std::int64_t sequenceBefore = ownIds ? impl_->writes.idSequence() : 0;
  std::vector<std::int64_t>& insertedIds = impl_->insertedIds;
  insertedIds.clear();
  const auto takeBack = [&] {
    impl_->writes.takeBackRows(insertedIds, ownIds ? sequenceBefore : insertedIds.front() - 1);
    flush();
    return false;
  };
  for (const Impl::InsertRun& run : runs) {
    // A run that fails is taken back by SQLite as a whole; the runs before it are taken back here.
    const bool inserted =
        impl_->writes.run(*run.insert, "insertData", [&](SqliteStatement& insert) {
          for (std::size_t k = 0; k < run.count; ++k)
            bindPresentColumns(insert, rows[run.first + k], static_cast<int>(k) * run.columns + 1);
        });
    if (!inserted) {
      if (!insertedIds.empty()) return takeBack();
      flush();
      return false;
    }
    const std::int64_t last = sqlite3_last_insert_rowid(impl_->connection.handle());
    for (std::size_t k = run.count; k > 0; --k)
      insertedIds.push_back(last - static_cast<std::int64_t>(k - 1));
  }
  if (loopMicros && !impl_->run.addCycle(rows, insertedIds, *loopMicros)) return takeBack();
  impl_->reach.cycleCommitted(insertedIds.front());
  impl_->writes.cycleAdded();
  if (!impl_->batching.cycleAdded(rows.size())) return true;
  impl_->applySmoothed();
  return impl_->writes.commit("insertData");
}

std::vector<MeasurementRow> MeasurementStore::windowRows(std::int64_t cycleId,
                                                         const std::string& did) {
  impl_->applySmoothed();
  SqliteStatement& query = impl_->statement(tof_sql::selectWindow());
  StatementUse use(query);
  query.bind(1, firstCycleOfWindow(cycleId));
  query.bind(2, cycleId);
  query.bind(3, did);
  query.bind(4, impl_->reach.fromId());
  return readRows(query);
}

void MeasurementStore::windowPositions(std::int64_t cycleId, const std::string& did,
                                       std::vector<WindowRow>& out) {
  out.clear();
  SqliteStatement& query = impl_->statement(tof_sql::selectWindowPositions());
  StatementUse use(query);
  query.bind(1, firstCycleOfWindow(cycleId));
  query.bind(2, cycleId);
  query.bind(3, did);
  query.bind(4, impl_->reach.fromId());
  readWindowRows(query, out);
}

void MeasurementStore::positionsFrom(std::int64_t firstCycle, const std::string& did,
                                     std::vector<WindowRow>& out) {
  out.clear();
  SqliteStatement& query = impl_->statement(tof_sql::selectPositionsFrom());
  StatementUse use(query);
  query.bind(1, firstCycle);
  query.bind(2, did);
  query.bind(3, impl_->reach.fromId());
  readWindowRows(query, out);
}

MeasurementStore::FollowedTag MeasurementStore::followTag(const std::string& tagId) {
  return impl_->windows.followTag(tagId);
}

bool MeasurementStore::windowKept(FollowedTag tag, std::int64_t lastCycle) {
  return impl_->windows.windowKept(tag, lastCycle, impl_->tableState());
}

WindowRowsView MeasurementStore::windowRowsOf(FollowedTag tag, std::int64_t lastCycle) {
  WindowRowsView view;
  view.rows = &impl_->windows.windowRows(tag, lastCycle, impl_->tableState(), impl_->readWindow,
                                         view.version);
  return view;
}

std::uint64_t MeasurementStore::windowsRevision() {
  return impl_->windows.revision(impl_->tableState());
}

std::vector<std::int64_t> MeasurementStore::recentAnchorRanges(const std::string& did,
                                                               const std::string& dida2a) {
  SqliteStatement& query = impl_->statement(tof_sql::selectAnchorTofs());
  StatementUse use(query);
  query.bind(1, did);
  query.bind(2, dida2a);
  query.bind(3, kAnchorRangeRows);
  std::vector<std::int64_t> tofs;
  while (query.step())
    for (int c = 0; c < 4; ++c) tofs.push_back(anchorRangeOf(query.column(c)));
  return tofs;
}

void MeasurementStore::writeImpact(std::int64_t cycleId, const std::optional<std::string>& did,
                                   const std::string& params) {
  if (!did) throw std::invalid_argument("writeImpact needs a device id");
  if (!impl_->beginUpdates("writeImpact")) return;
  impl_->writes.run(impl_->statement(tof_sql::updateEvent()), "writeImpact",
                    [&](SqliteStatement& update) {
                      update.bind(1, std::string("hit"));
                      update.bind(2, params);
                      update.bind(3, cycleId);
                      update.bind(4, *did);
                      update.bind(5, kEventPeriod);
                      update.bind(6, impl_->reach.fromId());
                    });
}

bool MeasurementStore::writeRawPosition(std::int64_t cycleId, const std::string& tagId,
                                        const std::vector<Point2>& points, double z,
                                        std::int64_t slot) {
  bool stored = true;
  try {
    for (const Point2& point : points) {
      if (point.x == 0.0 && point.y == 0.0) continue;
      const std::int64_t period = slotPeriod(slot);
      const std::int64_t xu = truncateToInt64(point.x);
      const std::int64_t yu = truncateToInt64(point.y);
      const std::int64_t zu = truncateToInt64(z);
      if (!impl_->beginUpdates("updateXuYu")) {
        stored = false;
        continue;
      }
      const bool written = impl_->writes.run(impl_->statement(tof_sql::updateRawPosition()),
                                             "updateXuYu", [&](SqliteStatement& update) {
                                               update.bind(1, xu);
                                               update.bind(2, yu);
                                               update.bind(3, zu);
                                               update.bind(4, cycleId);
                                               update.bind(5, tagId);
                                               update.bind(6, period);
                                               update.bind(7, impl_->reach.fromId());
                                             });
      // A position that truncates to the origin has never been taken into the windows: the
      // smoothing reads such a row as it was before.
      if (written && !(xu == 0 && yu == 0))
        impl_->windows.rawPositionStored(tagId, cycleId, period, xu, yu);
      stored = written && stored;
    }
  } catch (...) {
    impl_->windows.rawPositionLost(tagId);
    throw;
  }
  if (!stored) impl_->windows.rawPositionLost(tagId);
  return stored;
}

std::int64_t MeasurementStore::updateRowParams(std::int64_t id, const std::string& params) {
  SqliteStatement& update = impl_->statement(tof_sql::updateParams());
  if (const std::optional<WriteStop>& stop = impl_->writes.stop())
    throw DatabaseError("the session is no longer written (" + stop->reason + ")", SQLITE_ABORT);
  impl_->beginUpdates("updateRowParams");
  StatementUse use(update);
  update.bind(1, params);
  update.bind(2, id);
  while (update.step()) {
  }
  return update.changes();
}

void MeasurementStore::writeSmoothedPositions(std::int64_t cycleId, const std::string& did,
                                              const std::vector<double>& xs,
                                              const std::vector<double>& ys) {
  for (std::size_t period = 0; period < static_cast<std::size_t>(kPeriodsPerCycle); ++period) {
    if (period >= xs.size() || period >= ys.size()) {
      throw std::out_of_range("updateXYSpeedEstimation: no value for period " +
                              std::to_string(period));
    }
    writeSmoothedPeriod(cycleId, did, period, xs[period], ys[period]);
  }
}

void MeasurementStore::writeSmoothedPositions(std::int64_t cycleId, const std::string& did,
                                              const std::array<double, kPeriodsPerCycle>& xs,
                                              const std::array<double, kPeriodsPerCycle>& ys) {
  std::array<std::int64_t, kPeriodsPerCycle> x{};
  std::array<std::int64_t, kPeriodsPerCycle> y{};
  for (std::size_t period = 0; period < x.size(); ++period) {
    try {
      x[period] = truncateToInt64(xs[period]);
      y[period] = truncateToInt64(ys[period]);
    } catch (const std::domain_error&) {
      // A value the table cannot hold: the periods before it are written and this one throws,
      // as period-by-period updates always did.
      for (std::size_t done = 0; done <= period; ++done)
        writeSmoothedPeriod(cycleId, did, done, xs[done], ys[done]);
      throw;  // not reached: writeSmoothedPeriod threw for `period`
    }
  }
  impl_->smoothed.put(cycleId, did, x, y, impl_->reach.fromId());
}

void MeasurementStore::writeSmoothedPeriod(std::int64_t cycleId, const std::string& did,
                                           std::size_t period, double xValue, double yValue) {
  const std::int64_t x = truncateToInt64(xValue);
  const std::int64_t y = truncateToInt64(yValue);
  impl_->applySmoothed();  // an older whole-cycle write must not overwrite this one
  if (!impl_->beginUpdates("updateXYSpeedEstimation")) return;
  impl_->writes.run(impl_->statement(tof_sql::updateSmoothedPeriod()), "updateXYSpeedEstimation",
                    [&](SqliteStatement& update) {
                      update.bind(1, x);
                      update.bind(2, y);
                      update.bind(3, cycleId);
                      update.bind(4, did);
                      update.bind(5, static_cast<std::int64_t>(period));
                      update.bind(6, impl_->reach.fromId());
                    });
}

bool MeasurementStore::insertZoneEvent(const StoredZoneEvent& event) {
  if (!impl_->beginUpdates("insertZoneEvent")) return false;
  const std::optional<std::int64_t> run = impl_->run.ensureRun();
  if (!run) return false;
  const RunDescription& description = impl_->location.run;
  return impl_->writes.run(
      impl_->statement(kInsertZoneEventStatement), "insertZoneEvent", [&](auto& insert) {
        insert.bind(1, *run);
        insert.bind(2, event.tag);
        insert.bind(3, event.zone);
        insert.bind(4, event.event);
        insert.bind(5, event.cycleId);
        insert.bind(6, static_cast<std::int64_t>(event.periodId));
        insert.bind(7, event.sessionTimeMicros);
        if (description.clock == RunClock::Wall) {
          insert.bind(8, description.clockOriginMicros + event.sessionTimeMicros);
        } else {
          insert.bind(8, SqlValue(std::monostate{}));
        }
      });
}

std::int64_t MeasurementStore::reachFromId() {
  impl_->ensureOpen();
  return impl_->reach.fromId();
}

std::int64_t MeasurementStore::firstIdOfThisProcess() {
  impl_->ensureOpen();
  return impl_->reach.firstIdOfThisProcess();
}

const std::optional<WriteStop>& MeasurementStore::writeStop() const {
  return impl_->writes.stop();
}

std::int64_t MeasurementStore::cyclesCommitted() const {
  return impl_->writes.cyclesCommitted();
}

std::uint64_t MeasurementStore::writeFailures() const {
  return impl_->writes.failures();
}

// Defined beside the store: it reads the store's connection, which only this file knows.
std::int64_t StoreInspector::rowCount(MeasurementStore& store) {
  SqliteStatement& query = store.impl_->statement(tof_sql::countRows());
  StatementUse use(query);
  query.step();
  const SqlValue value = query.column(0);
  return std::get<std::int64_t>(value);
}

std::int64_t MeasurementStore::schemaVersion() {
  impl_->ensureOpen();
  return impl_->readUserVersion();
}

}  // namespace velk
