#include "core/store/measurement_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <optional>

#include "core/model/sql_value_of.h"
#include "core/model/truncation.h"
#include "core/store/detail/alert_event_table.h"
#include "core/store/detail/commit_batching.h"
#include "core/store/detail/cycle_reach.h"
#include "core/store/detail/positions_view.h"
#include "core/store/detail/row_binding.h"
#include "core/store/detail/row_check.h"
#include "core/store/detail/row_decoders.h"
#include "core/store/detail/row_locator.h"
#include "core/store/detail/row_working_set.h"
#include "core/store/detail/session_run_writer.h"
#include "core/store/detail/statement_cache.h"
#include "core/store/detail/tof_statements.h"
#include "core/store/detail/tof_table.h"
#include "core/store/detail/window_cache.h"
#include "core/store/detail/write_transaction.h"
#include "core/store/detail/zone_event_table.h"
#include "core/store/session_axis.h"
#include "core/store/session_context.h"
#include "core/store/session_file.h"
#include "core/store/sqlite_handle.h"
#include "core/store/store_readback.h"

namespace velk {
namespace {

constexpr std::int64_t kEventPeriod = 15;
constexpr std::int64_t kAnchorRangeRows = 8;
// Batches whose rows the locator knows one by one: far more than the smoothing reaches back.
constexpr std::size_t kBatchesKnownByRow = 64;
// Cycles whose rows the store holds in memory (see RowWorkingSet): more than the smoothing reaches
// back (its window of 10 cycles; its values change 3 to 5 cycles back on clean streams), so that
// nearly every read and update it makes is served there, and few enough that they cost little
// memory (a row held takes about a kilobyte: 10 MB at 10 anchors and 32 tags).
constexpr std::size_t kHeldCycles = 16;
// A live session's rows go into the file one cycle after they arrive, when the positions and
// events of their cycle are in, so that its commit per cycle holds every cycle but the open one;
// their smoothed x, y, which change for a few cycles more, follow once, this many cycles later.
constexpr std::size_t kDurableInsertLag = 1;
constexpr std::size_t kDurablePositionsLag = 16;
static_assert(kDurableInsertLag <= kDurablePositionsLag && kDurablePositionsLag <= kHeldCycles,
              "a batch leaves memory only once in the table with its final positions");

// By id, for the rows held in memory that are in the table already.
const std::string& updateEventById() {
  static const std::string kText =
      "UPDATE \"tof_data_table\" SET \"class\" = ?, \"params\" = ? WHERE \"id\" = ?;";
  return kText;
}
const std::string& updateRawPositionById() {
  static const std::string kText =
      "UPDATE \"tof_data_table\" SET \"xu\" = ?, \"yu\" = ?, \"zu\" = ? WHERE \"id\" = ?;";
  return kText;
}
const std::string& updatePositionById() {
  static const std::string kText =
      "UPDATE \"tof_data_table\" SET \"x\" = ?, \"y\" = ? WHERE \"id\" = ?;";
  return kText;
}
const char* const kRecordFixOfRowStatement =
    "INSERT OR REPLACE INTO \"session_fixes\" (\"row_id\", \"anchors\", \"anchor_ids\", "
    "\"residual_mm\") VALUES (?4, ?1, ?2, ?3);";

bool durableSession(const StoreLocation& location) {
  return location.sessionFile && location.sync == SessionSync::Durable;
}

}  // namespace

// The parts of the store, each in a file of its own: the connection, its prepared statements,
// the open transaction, the run on the time axis, the reach of reads by cycle id, the latest
// cycles' rows held in memory, and the smoothing's windows.
struct MeasurementStore::Impl {
  Impl(DiagnosticOutput& out, StoreLocation where)
      : diagnostics(out),
        location(std::move(where)),
        writes(connection, statements, diagnostics, location.sessionFile),
        run(location.run, connection, statements, writes),
        batching(location.sessionFile && location.sync == SessionSync::Throwaway),
        insertLag(durableSession(location) ? kDurableInsertLag : kHeldCycles),
        positionsLag(durableSession(location) ? kDurablePositionsLag : kHeldCycles) {}

  DiagnosticOutput& diagnostics;
  const StoreLocation location;
  // Declared before the statements so that they are finalized before the connection closes.
  SqliteConnection connection;
  StatementCache statements{connection};
  WriteTransaction writes;
  SessionRunWriter run;
  CommitBatching batching;
  CycleReach reach{MeasurementStore::kCyclesInReach};
  WindowCache windows;
  WindowCache::ReadFrom readWindow;       // a window the cache does not know, from the table
  std::vector<std::int64_t> insertedIds;  // of the batch being inserted
  // Where this process's rows lie, for reads and updates by cycle; rebuilt from the table when a
  // write failed (a rollback may have taken rows it knows). When the table cannot be read for
  // that, or a batch brought its own ids, every span is the whole reach.
  RowLocator located{kBatchesKnownByRow, static_cast<std::size_t>(kAnchorRangeRows)};
  std::uint64_t locatedAtFailures = 0;
  bool locatedKnown = true;
  bool locatorGivenUp = false;
  std::vector<RowLocator::Span> spans;  // of the statement being run
  // One INSERT of the batch being inserted: `count` rows of one shape from `first` on, each
  // with `columns` parameters.
  struct InsertRun {
    SqliteStatement* insert = nullptr;
    std::size_t first = 0;
    std::size_t count = 0;
    int columns = 0;
  };
  std::vector<InsertRun> insertRuns;
  // The latest cycles' rows (see RowWorkingSet): ids from held.fromId() on are read and updated
  // there. A batch goes into the table `insertLag` cycles after it arrived, its x, y changes
  // since then `positionsLag` cycles after, and it leaves memory after kHeldCycles.
  RowWorkingSet held;
  const std::size_t insertLag;
  const std::size_t positionsLag;
  std::optional<std::int64_t> nextId;  // the id the next row gets; read from the table when unknown
  std::vector<RowLocator::Span> tableSpans;  // spans below the held rows
  std::vector<RowValues> scratchRows;        // a held batch's rows, when the locator is rebuilt
  std::vector<std::pair<Field<std::int64_t>, Field<std::int64_t>>> stashed;  // x, y (insertHeld)

  std::int64_t nextRowId() {
    if (!nextId) nextId = writes.idSequence() + 1;
    return *nextId;
  }
  std::int64_t heldFromId() { return held.fromId(nextRowId()); }

  // Opens the database on first use and creates the schema of a new database.
  void ensureOpen() {
    if (connection.isOpen()) return;
    if (location.sessionFile) {
      openSessionForWriting(connection, *location.sessionFile, location.sync);
      try {
        createTimeAxisTables(connection);
        createZoneEventTable(connection);
        createAlertEventTable(connection);
        createSessionContextTables(connection);
        createPositionsView(connection);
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
        createTimeAxisTables(connection);
        createZoneEventTable(connection);
        createAlertEventTable(connection);
        createSessionContextTables(connection);
        createPositionsView(connection);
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

  // The table as the locator knows it, after a failed write too.
  void locatorCurrent() {
    if (locatorGivenUp) {
      locatedKnown = false;
      return;
    }
    if (writes.failures() == locatedAtFailures) return;
    locatedAtFailures = writes.failures();
    located.clear();
    locatedKnown = false;
    try {
      SqliteStatement rows(connection.handle(), tof_sql::selectLocatedColumns());
      rows.bind(1, reach.firstIdOfThisProcess());
      while (rows.step()) {
        const std::optional<std::int64_t> id = integerOf(rows.column(0));
        if (!id) continue;
        const auto text = [](const SqlValue& value) -> std::optional<std::string> {
          if (const auto* held = std::get_if<std::string>(&value)) return *held;
          return std::nullopt;
        };
        located.addStored(*id, integerOf(rows.column(1)), text(rows.column(2)),
                          integerOf(rows.column(3)), text(rows.column(4)));
      }
      located.endStored();
      // Rows held in memory that are not in the table yet are rows of the table all the same.
      for (std::size_t b = 0; b < held.batchCount(); ++b) {
        RowWorkingSet::Batch& batch = held.batch(b);
        if (batch.inTable) continue;
        scratchRows.clear();
        std::vector<std::int64_t> ids;
        for (const RowWorkingSet::Row& row : batch.rows) {
          scratchRows.push_back(row.values);
          ids.push_back(row.id);
        }
        located.add(scratchRows, ids);
      }
      located.forgetBelow(reach.fromId());
      locatedKnown = true;
    } catch (const DatabaseError&) {
      located.clear();
    }
  }

  // Spans holding every row of `did` in cycles [first, last] from `fromId` on (of `period` only,
  // when given), ascending.
  const std::vector<RowLocator::Span>& spansOf(std::int64_t first, std::int64_t last,
                                               const std::string& did,
                                               std::optional<std::int64_t> period,
                                               std::int64_t fromId) {
    locatorCurrent();
    if (!locatedKnown) {
      spans.assign(1, {fromId, std::numeric_limits<std::int64_t>::max()});
      return spans;
    }
    located.spansOf(first, last, did, period, fromId, spans);
    return spans;
  }

  // Runs an update by cycle once per span (its last two parameters from `spanParameter` on);
  // false at the first that failed, as the one statement it stands for would have.
  template <class Bind>
  bool runInSpans(SqliteStatement& update, const char* operation, int spanParameter,
                  const std::vector<RowLocator::Span>& where, Bind&& bind) {
    for (const auto& [first, last] : where) {
      const bool done = writes.run(update, operation, [&](SqliteStatement& prepared) {
        bind(prepared);
        prepared.bind(spanParameter, first);
        prepared.bind(spanParameter + 1, last);
      });
      if (!done) return false;
    }
    return true;
  }

  // Runs an update of one device's row in one period of a cycle: `bind` binds the values, the
  // row's key (cycle, device, period, the reach's first id) follows from `keyParameter` on, and
  // the span the locator gives for it after that.
  template <class Bind>
  bool runOnPeriodRow(SqliteStatement& update, const char* operation, int keyParameter,
                      std::int64_t cycleId, const std::string& did, std::int64_t period,
                      Bind&& bind) {
    const std::int64_t fromId = reach.fromId();
    return runInSpans(update, operation, keyParameter + 4,
                      spansOf(cycleId, cycleId, did, period, fromId),
                      [&](SqliteStatement& prepared) {
                        bind(prepared);
                        bindPeriodRowKey(prepared, keyParameter, cycleId, did, period, fromId);
                      });
  }

  // A period row's key (cycle, device, period, the reach's first id) from `keyParameter` on.
  static void bindPeriodRowKey(SqliteStatement& prepared, int keyParameter, std::int64_t cycleId,
                               const std::string& did, std::int64_t period, std::int64_t fromId) {
    prepared.bind(keyParameter, cycleId);
    prepared.bind(keyParameter + 1, did);
    prepared.bind(keyParameter + 2, period);
    prepared.bind(keyParameter + 3, fromId);
  }

  // spansOf, without the held rows' ids: the part of a statement the table answers.
  const std::vector<RowLocator::Span>& tableSpansOf(std::int64_t first, std::int64_t last,
                                                    const std::string& did,
                                                    std::optional<std::int64_t> period,
                                                    std::int64_t fromId) {
    const std::int64_t below = heldFromId();
    tableSpans.clear();
    if (fromId >= below) return tableSpans;
    for (const auto& [from, to] : spansOf(first, last, did, period, fromId)) {
      if (from >= below) break;
      tableSpans.emplace_back(from, std::min(to, below - 1));
    }
    return tableSpans;
  }

  // runOnPeriodRow for the rows in the table below the held ones; `change` then changes the held
  // rows of that key, and returns false when a write it made failed.
  template <class Bind, class Change>
  bool updatePeriodRows(SqliteStatement& update, const char* operation, int keyParameter,
                        std::int64_t cycleId, const std::string& did, std::int64_t period,
                        Bind&& bind, Change&& change) {
    const std::int64_t fromId = reach.fromId();
    bool done = runInSpans(update, operation, keyParameter + 4,
                           tableSpansOf(cycleId, cycleId, did, period, fromId),
                           [&](SqliteStatement& prepared) {
                             bind(prepared);
                             bindPeriodRowKey(prepared, keyParameter, cycleId, did, period, fromId);
                           });
    if (!done) return false;
    held.forRowsOf(did, cycleId, cycleId, period, fromId,
                   [&](RowWorkingSet::Row& row) { done = change(row) && done; });
    return done;
  }

  // A held row's columns other than x, y changed: in the table too when it is there already.
  template <class Bind>
  bool heldRowChanged(const RowWorkingSet::Row& row, const std::string& sql, const char* operation,
                      int idParameter, Bind&& bind) {
    if (row.id < heldInTableBelow()) {
      return writes.run(statement(sql), operation, [&](SqliteStatement& prepared) {
        bind(prepared);
        prepared.bind(idParameter, row.id);
      });
    }
    return true;
  }
  // The held rows below this id are in the table (batches go in oldest first).
  std::int64_t heldInTableBelow() {
    std::int64_t below = heldFromId();
    for (std::size_t b = 0; b < held.batchCount(); ++b) {
      RowWorkingSet::Batch& batch = held.batch(b);
      if (!batch.inTable) break;
      below = batch.rows.back().id + 1;
    }
    return below;
  }
  // x, y of a held row changed.
  bool heldPositionChanged(RowWorkingSet::Row& row, std::int64_t x, std::int64_t y) {
    row.values.x = Value<std::int64_t>(x);
    row.values.y = Value<std::int64_t>(y);
    if (row.id >= heldInTableBelow()) return true;
    if (!positionsFinalAt(row.id)) {
      row.positionChanged = true;
      return true;
    }
    return writes.run(statement(updatePositionById()), "updateXYSpeedEstimation",
                      [&](SqliteStatement& prepared) {
                        prepared.bind(1, x);
                        prepared.bind(2, y);
                        prepared.bind(3, row.id);
                      });
  }
  bool positionsFinalAt(std::int64_t id) {
    for (std::size_t b = 0; b < held.batchCount(); ++b) {
      RowWorkingSet::Batch& batch = held.batch(b);
      if (id <= batch.rows.back().id) return batch.positionsFinal;
    }
    return false;
  }

  // Puts a held batch into the table (with its time-axis entry). A batch that failed to go in is
  // not tried again: its rows are lost to the table, as a failed insert's always were.
  bool insertHeld(RowWorkingSet::Batch& batch) {
    batch.inTable = true;
    for (RowWorkingSet::Row& row : batch.rows) row.positionChanged = false;
    if (writes.stop() || !beginUpdates("insertData")) {
      batch.lost = true;
      windows.rowsNotStored();
      return false;
    }
    // Smoothed positions that may still change go in once final, after the row: a crash leaves
    // them empty rather than on an earlier value.
    const bool positionsLater = !batch.positionsFinal && positionsLag > insertLag;
    if (positionsLater) stashPositions(batch);
    struct Restore {
      Impl& impl;
      RowWorkingSet::Batch& batch;
      bool active;
      ~Restore() {
        if (active) impl.restorePositions(batch);
      }
    } restore{*this, batch, positionsLater};
    std::vector<std::int64_t>& ids = insertedIds;
    ids.clear();
    const auto takeBack = [&] {
      batch.lost = true;
      if (!ids.empty()) writes.takeBackRows(ids, ids.front() - 1);
      windows.rowsNotStored();
      if (writes.open()) {
        batching.restart();
        writes.commit("flush");
      } else {
        writes.ended();
      }
      return false;
    };
    for (std::size_t r = 0; r < batch.rows.size();) {
      const std::uint64_t mask = batch.rows[r].values.presentColumns();
      std::size_t count = 1;
      while (count < StatementCache::kRowsPerInsert && r + count < batch.rows.size() &&
             batch.rows[r + count].values.presentColumns() == mask)
        ++count;
      SqliteStatement& insert = statements.insert(mask, count);
      const int columns = std::popcount(mask);
      const bool inserted = writes.run(insert, "insertData", [&](SqliteStatement& prepared) {
        for (std::size_t k = 0; k < count; ++k)
          bindPresentColumns(prepared, batch.rows[r + k].values, static_cast<int>(k) * columns + 1);
      });
      if (!inserted) return takeBack();
      for (std::size_t k = 0; k < count; ++k) ids.push_back(batch.rows[r + k].id);
      r += count;
    }
    if (batch.loopMicros) {
      std::optional<std::int64_t> cycleId;
      for (const RowWorkingSet::Row& row : batch.rows) {
        if (const std::int64_t* cycle = presentValue(row.values.cycleId)) {
          cycleId = *cycle;
          break;
        }
      }
      if (!run.addCycle(cycleId, ids.front(), ids.back(), *batch.loopMicros)) return takeBack();
    }
    writes.cycleAdded();
    return true;
  }

  // Takes x, y out of a batch's rows while they are inserted without them (restorePositions puts
  // them back), marking the rows that had them.
  void stashPositions(RowWorkingSet::Batch& batch) {
    stashed.clear();
    for (RowWorkingSet::Row& row : batch.rows) {
      stashed.emplace_back(row.values.x, row.values.y);
      if (!row.values.x && !row.values.y) continue;
      row.positionChanged = true;
      row.values.x.reset();
      row.values.y.reset();
    }
  }
  void restorePositions(RowWorkingSet::Batch& batch) {
    for (std::size_t k = 0; k < batch.rows.size() && k < stashed.size(); ++k) {
      batch.rows[k].values.x = stashed[k].first;
      batch.rows[k].values.y = stashed[k].second;
    }
  }

  // Writes the x, y a held batch's rows took since they went into the table.
  bool writeHeldPositions(RowWorkingSet::Batch& batch) {
    batch.positionsFinal = true;
    bool written = true;
    // A device's period rows of one cycle take the values of one whole-cycle write, mostly: then
    // one statement writes them all, else each row goes by its id.
    const std::vector<std::uint32_t>& order = batch.byDevice;
    for (std::size_t begin = 0; begin < order.size();) {
      const std::string* did = presentValue(batch.rows[order[begin]].values.did);
      std::size_t end = begin + 1;
      while (end < order.size() && did != nullptr &&
             presentValue(batch.rows[order[end]].values.did) != nullptr &&
             *presentValue(batch.rows[order[end]].values.did) == *did)
        ++end;
      if (did == nullptr) end = begin + 1;
      written = writeDevicePositions(batch, begin, end, did) && written;
      begin = end;
    }
    return written;
  }
  // writeHeldPositions for the rows order[begin, end) of one device (`did`, none: one row).
  bool writeDevicePositions(RowWorkingSet::Batch& batch, std::size_t begin, std::size_t end,
                            const std::string* did) {
    const std::vector<std::uint32_t>& order = batch.byDevice;
    bool changed = false;
    bool together = did != nullptr;
    std::optional<std::int64_t> cycle;
    std::array<bool, kPeriodsPerCycle> seen{};
    std::array<Field<std::int64_t>, kPeriodsPerCycle> xs{};
    std::array<Field<std::int64_t>, kPeriodsPerCycle> ys{};
    for (std::size_t k = begin; k < end && together; ++k) {
      const RowWorkingSet::Row& row = batch.rows[order[k]];
      const std::int64_t* period = presentValue(row.values.periodId);
      // Rows outside the cycle's periods are not the statement's: they go by their ids.
      if (period == nullptr || *period < 0 || *period >= kPeriodsPerCycle) continue;
      changed = changed || row.positionChanged;
      const std::int64_t* rowCycle = presentValue(row.values.cycleId);
      if (rowCycle == nullptr || (cycle && *cycle != *rowCycle)) {
        together = false;
        break;
      }
      cycle = *rowCycle;
      const auto at = static_cast<std::size_t>(*period);
      if (!seen[at]) {
        seen[at] = true;
        xs[at] = row.values.x;
        ys[at] = row.values.y;
      } else if (xs[at] != row.values.x || ys[at] != row.values.y) {
        together = false;
      }
    }
    bool written = true;
    if (together && changed) {
      if (writes.stop() || !beginUpdates("updateXYSpeedEstimation")) return false;
      std::int64_t first = batch.rows[order[begin]].id;
      std::int64_t last = first;
      for (std::size_t k = begin; k < end; ++k) {
        first = std::min(first, batch.rows[order[k]].id);
        last = std::max(last, batch.rows[order[k]].id);
      }
      for (std::size_t k = begin; k < end; ++k) {
        RowWorkingSet::Row& row = batch.rows[order[k]];
        const std::int64_t* period = presentValue(row.values.periodId);
        if (period != nullptr && *period >= 0 && *period < kPeriodsPerCycle)
          row.positionChanged = false;
      }
      written = writes.run(statement(tof_sql::updateSmoothedCycle()), "updateXYSpeedEstimation",
                           [&](SqliteStatement& prepared) {
                             for (std::size_t p = 0; p < xs.size(); ++p) {
                               bindValue(prepared, static_cast<int>(2 * p + 1), xs[p]);
                               bindValue(prepared, static_cast<int>(2 * p + 2), ys[p]);
                             }
                             prepared.bind(33, *cycle);
                             prepared.bind(34, *did);
                             prepared.bind(35, first);
                             prepared.bind(36, first);
                             prepared.bind(37, last);
                           });
    }
    for (std::size_t k = begin; k < end; ++k) {
      RowWorkingSet::Row& row = batch.rows[order[k]];
      if (!row.positionChanged) continue;
      row.positionChanged = false;
      if (writes.stop() || !beginUpdates("updateXYSpeedEstimation")) return false;
      written = writes.run(statement(updatePositionById()), "updateXYSpeedEstimation",
                           [&](SqliteStatement& prepared) {
                             bindValue(prepared, 1, row.values.x);
                             bindValue(prepared, 2, row.values.y);
                             prepared.bind(3, row.id);
                           }) &&
                written;
    }
    return written;
  }
  static void bindValue(SqliteStatement& prepared, int parameter,
                        const Field<std::int64_t>& field) {
    if (const std::int64_t* value = presentValue(field)) {
      prepared.bind(parameter, *value);
    } else {
      prepared.bind(parameter, SqlValue(std::monostate{}));
    }
  }

  // Ages the held batches by their lags: into the table, their positions after them, out of memory.
  void ageHeld() {
    const std::size_t count = held.batchCount();
    for (std::size_t b = 0; b < count; ++b) {
      RowWorkingSet::Batch& batch = held.batch(b);
      const std::size_t age = count - 1 - b;
      if (age < insertLag && age < positionsLag) break;
      if (age >= insertLag && !batch.inTable) insertHeld(batch);
      if (age >= positionsLag && !batch.positionsFinal) writeHeldPositions(batch);
    }
    while (held.batchCount() > kHeldCycles) letOldestGo();
  }
  void letOldestGo() {
    RowWorkingSet::Batch& oldest = held.oldest();
    if (!oldest.inTable) insertHeld(oldest);
    if (!oldest.positionsFinal) writeHeldPositions(oldest);
    held.dropOldest();
  }
  // Everything held into the table with its latest values (the rows stay held).
  void writeOutHeld() {
    for (std::size_t b = 0; b < held.batchCount(); ++b) {
      RowWorkingSet::Batch& batch = held.batch(b);
      if (!batch.inTable) insertHeld(batch);
      if (!batch.positionsFinal) writeHeldPositions(batch);
    }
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
  impl_->writeOutHeld();
  if (!impl_->writes.open()) {
    impl_->writes.ended();  // SQLite ended it (a full disk rolls back)
    return;
  }
  impl_->batching.restart();
  // Also after the storage refused a write: what the transaction holds may still fit.
  impl_->writes.commit("flush");
}

void MeasurementStore::forEachRowBatch(std::size_t batchSize, const RowBatchHandler& handle) {
  impl_->writeOutHeld();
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
  if (!ownIds) return holdRows(rows, loopMicros);
  // A row that brings its own id may land among the held ones: they go into the table first,
  // and the rows go in at once, the table telling the ids from then on.
  impl_->writeOutHeld();
  impl_->held.clear();
  impl_->nextId.reset();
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
  // A rebuild after a failed write reads these rows from the table already.
  const bool rebuilding = impl_->writes.failures() != impl_->locatedAtFailures;
  if (ownIds) impl_->locatorGivenUp = true;  // such ids may land anywhere, among others too
  impl_->locatorCurrent();
  if (!rebuilding && impl_->locatedKnown) {
    impl_->located.add(rows, insertedIds);
    impl_->located.forgetBelow(impl_->reach.fromId());
  }
  impl_->writes.cycleAdded();
  impl_->nextId.reset();
  if (!impl_->batching.cycleAdded(rows.size())) return true;
  return impl_->writes.commit("insertData");
}

bool MeasurementStore::holdRows(const std::vector<RowValues>& rows,
                                std::optional<std::int64_t> loopMicros) {
  Impl& impl = *impl_;
  if (!impl.beginUpdates("insertData")) return false;
  std::vector<std::int64_t>& ids = impl.insertedIds;
  ids.clear();
  const std::int64_t first = impl.nextRowId();
  for (std::size_t k = 0; k < rows.size(); ++k) ids.push_back(first + static_cast<std::int64_t>(k));
  impl.reach.cycleCommitted(first);
  impl.locatorCurrent();
  if (impl.locatedKnown) {
    impl.located.add(rows, ids);
    impl.located.forgetBelow(impl.reach.fromId());
  }
  impl.held.add(rows, ids, loopMicros);
  impl.nextId = first + static_cast<std::int64_t>(rows.size());
  impl.ageHeld();
  if (!impl.batching.cycleAdded(rows.size())) return true;
  if (!impl.writes.open()) {
    impl.writes.ended();  // SQLite ended it (a full disk rolls back)
    return true;
  }
  return impl.writes.commit("insertData");
}

namespace {

// A window's statement: its cycles `first` to `last` of `did` from the reach's first id, within
// the row-id span `from` to `to`.
void bindWindowSpan(SqliteStatement& query, std::int64_t first, std::int64_t last,
                    const std::string& did, std::int64_t fromId, std::int64_t from,
                    std::int64_t to) {
  query.bind(1, first);
  query.bind(2, last);
  query.bind(3, did);
  query.bind(4, fromId);
  query.bind(5, from);
  query.bind(6, to);
}

}  // namespace

std::vector<MeasurementRow> MeasurementStore::windowRows(std::int64_t cycleId,
                                                         const std::string& did) {
  impl_->writeOutHeld();
  SqliteStatement& query = impl_->statement(tof_sql::selectWindow());
  const std::int64_t first = firstCycleOfWindow(cycleId);
  std::vector<MeasurementRow> rows;
  for (const auto& [from, to] :
       impl_->spansOf(first, cycleId, did, std::nullopt, impl_->reach.fromId())) {
    StatementUse use(query);
    bindWindowSpan(query, first, cycleId, did, impl_->reach.fromId(), from, to);
    std::vector<MeasurementRow> part = readRows(query);
    rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                std::make_move_iterator(part.end()));
  }
  return rows;
}

void MeasurementStore::windowPositions(std::int64_t cycleId, const std::string& did,
                                       std::vector<WindowRow>& out) {
  out.clear();
  SqliteStatement& query = impl_->statement(tof_sql::selectWindowPositions());
  const std::int64_t first = firstCycleOfWindow(cycleId);
  for (const auto& [from, to] :
       impl_->tableSpansOf(first, cycleId, did, std::nullopt, impl_->reach.fromId())) {
    StatementUse use(query);
    bindWindowSpan(query, first, cycleId, did, impl_->reach.fromId(), from, to);
    readWindowRows(query, out);
  }
  heldPositions(first, cycleId, did, out);
}

void MeasurementStore::heldPositions(std::int64_t firstCycle, std::int64_t lastCycle,
                                     const std::string& did, std::vector<WindowRow>& out) {
  impl_->held.forRowsOf(did, firstCycle, lastCycle, std::nullopt, impl_->reach.fromId(),
                        [&](const RowWorkingSet::Row& row) {
                          WindowRow& position = out.emplace_back();
                          position.cycleId = *presentValue(row.values.cycleId);
                          if (const std::int64_t* period = presentValue(row.values.periodId))
                            position.periodId = *period;
                          if (const std::int64_t* xu = presentValue(row.values.xu))
                            position.xu = *xu;
                          if (const std::int64_t* yu = presentValue(row.values.yu))
                            position.yu = *yu;
                          position.id = row.id;
                        });
}

void MeasurementStore::positionsFrom(std::int64_t firstCycle, const std::string& did,
                                     std::vector<WindowRow>& out) {
  out.clear();
  SqliteStatement& query = impl_->statement(tof_sql::selectPositionsFrom());
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
  for (const auto& [from, to] :
       impl_->tableSpansOf(firstCycle, kLast, did, std::nullopt, impl_->reach.fromId())) {
    StatementUse use(query);
    query.bind(1, firstCycle);
    query.bind(2, did);
    query.bind(3, impl_->reach.fromId());
    query.bind(4, from);
    query.bind(5, to);
    readWindowRows(query, out);
  }
  heldPositions(firstCycle, kLast, did, out);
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
  std::vector<std::int64_t> tofs;
  std::int64_t found = 0;
  // This process's rows of the pair, newest first, by id; then, when they are too few, the
  // rows before them (a session continued), as the table orders them.
  std::int64_t below = std::numeric_limits<std::int64_t>::max();
  SqliteStatement& byId = impl_->statement(tof_sql::selectAnchorTofsOf());
  impl_->locatorCurrent();
  if (impl_->locatedKnown) {
    below = impl_->reach.firstIdOfThisProcess();
    if (const std::deque<std::int64_t>* latest = impl_->located.latestOfPair(did, dida2a)) {
      const std::int64_t heldFrom = impl_->heldFromId();
      for (const std::int64_t id : *latest) {
        if (id >= heldFrom) {
          const RowWorkingSet::Row* row = impl_->held.rowById(id);
          if (row == nullptr) continue;
          const std::string* rowDid = presentValue(row->values.did);
          const std::string* rowPair = presentValue(row->values.dida2a);
          if (rowDid == nullptr || *rowDid != did || rowPair == nullptr || *rowPair != dida2a)
            continue;
          for (const Field<std::int64_t>* tof :
               {&row->values.tof1, &row->values.tof2, &row->values.tof7, &row->values.tof8}) {
            const std::int64_t* value = presentValue(*tof);
            tofs.push_back(value != nullptr ? *value : 0);
          }
          ++found;
          continue;
        }
        StatementUse use(byId);
        byId.bind(1, id);
        byId.bind(2, did);
        byId.bind(3, dida2a);
        if (!byId.step()) continue;
        for (int c = 0; c < 4; ++c) tofs.push_back(anchorRangeOf(byId.column(c)));
        ++found;
      }
    }
  }
  if (found >= kAnchorRangeRows || below <= 1) return tofs;
  SqliteStatement& query = impl_->statement(tof_sql::selectAnchorTofs());
  StatementUse use(query);
  query.bind(1, did);
  query.bind(2, dida2a);
  query.bind(3, below);
  query.bind(4, kAnchorRangeRows - found);
  while (query.step())
    for (int c = 0; c < 4; ++c) tofs.push_back(anchorRangeOf(query.column(c)));
  return tofs;
}

void MeasurementStore::writeImpact(std::int64_t cycleId, const std::optional<std::string>& did,
                                   const std::string& params) {
  if (!did) throw std::invalid_argument("writeImpact needs a device id");
  if (!impl_->beginUpdates("writeImpact")) return;
  SqliteStatement& update = impl_->statement(tof_sql::updateEvent());
  const auto bind = [&](SqliteStatement& prepared) {
    prepared.bind(1, std::string("hit"));
    prepared.bind(2, params);
  };
  impl_->updatePeriodRows(
      update, "writeImpact", 3, cycleId, *did, kEventPeriod, bind, [&](RowWorkingSet::Row& row) {
        row.values.class_ = Value<std::string>("hit");
        row.values.params = Value<std::string>(params);
        return impl_->heldRowChanged(row, updateEventById(), "writeImpact", 3, bind);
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
      SqliteStatement& update = impl_->statement(tof_sql::updateRawPosition());
      const auto bind = [&](SqliteStatement& prepared) {
        prepared.bind(1, xu);
        prepared.bind(2, yu);
        prepared.bind(3, zu);
      };
      const bool written = impl_->updatePeriodRows(
          update, "updateXuYu", 4, cycleId, tagId, period, bind, [&](RowWorkingSet::Row& row) {
            row.values.xu = Value<std::int64_t>(xu);
            row.values.yu = Value<std::int64_t>(yu);
            row.values.zu = Value<std::int64_t>(zu);
            return impl_->heldRowChanged(row, updateRawPositionById(), "updateXuYu", 4, bind);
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
  if (id >= impl_->heldFromId()) {
    RowWorkingSet::Row* row = impl_->held.rowById(id);
    if (row == nullptr) return 0;
    row->values.params = Value<std::string>(params);
    if (id < impl_->heldInTableBelow()) {
      StatementUse use(update);
      update.bind(1, params);
      update.bind(2, id);
      while (update.step()) {
      }
    }
    return 1;
  }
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
  const std::int64_t fromId = impl_->reach.fromId();
  if (!impl_->beginUpdates("updateXYSpeedEstimation")) return;
  SqliteStatement& update = impl_->statement(tof_sql::updateSmoothedCycle());
  impl_->runInSpans(update, "updateXYSpeedEstimation", 36,
                    impl_->tableSpansOf(cycleId, cycleId, did, std::nullopt, fromId),
                    [&](SqliteStatement& prepared) {
                      for (std::size_t period = 0; period < x.size(); ++period) {
                        prepared.bind(static_cast<int>(2 * period + 1), x[period]);
                        prepared.bind(static_cast<int>(2 * period + 2), y[period]);
                      }
                      prepared.bind(33, cycleId);
                      prepared.bind(34, did);
                      prepared.bind(35, fromId);
                    });
  impl_->held.forRowsOf(did, cycleId, cycleId, std::nullopt, fromId, [&](RowWorkingSet::Row& row) {
    const std::int64_t* period = presentValue(row.values.periodId);
    if (period == nullptr || *period < 0 || *period >= kPeriodsPerCycle) return;
    const auto at = static_cast<std::size_t>(*period);
    impl_->heldPositionChanged(row, x[at], y[at]);
  });
}

void MeasurementStore::writeSmoothedPeriod(std::int64_t cycleId, const std::string& did,
                                           std::size_t period, double xValue, double yValue) {
  const std::int64_t x = truncateToInt64(xValue);
  const std::int64_t y = truncateToInt64(yValue);
  if (!impl_->beginUpdates("updateXYSpeedEstimation")) return;
  SqliteStatement& update = impl_->statement(tof_sql::updateSmoothedPeriod());
  const auto periodId = static_cast<std::int64_t>(period);
  impl_->updatePeriodRows(
      update, "updateXYSpeedEstimation", 3, cycleId, did, periodId,
      [&](SqliteStatement& prepared) {
        prepared.bind(1, x);
        prepared.bind(2, y);
      },
      [&](RowWorkingSet::Row& row) { return impl_->heldPositionChanged(row, x, y); });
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

bool MeasurementStore::insertAlertEvent(const StoredAlertEvent& event) {
  if (!impl_->beginUpdates("insertAlertEvent")) return false;
  const std::optional<std::int64_t> run = impl_->run.ensureRun();
  if (!run) return false;
  // On the run's clock, as the cycles are, so that a playback puts it among them.
  const std::int64_t origin = impl_->location.run.clockOriginMicros;
  return impl_->writes.run(
      impl_->statement(kInsertAlertEventStatement), "insertAlertEvent", [&](auto& insert) {
        insert.bind(1, *run);
        insert.bind(2, event.change);
        insert.bind(3, event.kind);
        insert.bind(4, event.device);
        insert.bind(5, event.zone.empty() ? SqlValue(std::monostate{}) : SqlValue(event.zone));
        insert.bind(6, event.text);
        insert.bind(7, origin + event.raisedMicros);
        insert.bind(8, origin + event.timeMicros);
      });
}

bool MeasurementStore::recordDeviceNames(const std::map<std::string, std::string>& names) {
  if (!impl_->beginUpdates("recordDeviceNames")) return false;
  bool written = true;
  for (const auto& [id, name] : names) {
    written = impl_->writes.run(impl_->statement(kRecordDeviceNameStatement), "recordDeviceNames",
                                [&](SqliteStatement& insert) {
                                  insert.bind(1, id);
                                  insert.bind(2, name);
                                }) &&
              written;
  }
  return written;
}

bool MeasurementStore::recordRunContext(const RunContext& context) {
  if (!impl_->beginUpdates("recordRunContext")) return false;
  const std::optional<std::int64_t> run = impl_->run.ensureRun();
  if (!run) return false;
  return impl_->writes.run(impl_->statement(kRecordRunContextStatement), "recordRunContext",
                           [&](SqliteStatement& insert) { bindRunContext(insert, *run, context); });
}

bool MeasurementStore::recordRunHeights(std::string heights) {
  if (!impl_->beginUpdates("recordRunHeights")) return false;
  return impl_->run.recordHeights(std::move(heights));
}

bool MeasurementStore::recordFix(const StoredRawPosition& position) {
  if (!impl_->beginUpdates("recordFix")) return false;
  std::string anchorIds;
  for (const std::string& anchor : position.anchorsUsed)
    anchorIds += (anchorIds.empty() ? "" : " ") + anchor;
  // The table has no index on its keys: the locator says where the slot's row lies.
  const auto bind = [&](SqliteStatement& insert) {
    insert.bind(1, static_cast<std::int64_t>(position.anchorsUsed.size()));
    insert.bind(2, anchorIds);
    insert.bindReal(3, position.residualMm);
  };
  return impl_->updatePeriodRows(
      impl_->statement(kRecordFixStatement), "recordFix", 4, position.cycleId, position.tagId,
      position.periodId, bind, [&](RowWorkingSet::Row& row) {
        return impl_->writes.run(impl_->statement(kRecordFixOfRowStatement), "recordFix",
                                 [&](SqliteStatement& insert) {
                                   bind(insert);
                                   insert.bind(4, row.id);
                                 });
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
std::int64_t StoreReadback::rowCount(MeasurementStore& store) {
  store.impl_->writeOutHeld();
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
