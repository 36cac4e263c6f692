#include "core/store/measurement_store.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>

#include "core/store/row_check.h"
#include "core/store/row_reader.h"
#include "core/store/session_axis.h"
#include "core/store/session_file.h"
#include "core/store/sqlite_handle.h"
#include "core/store/tof_table.h"
#include "core/store/truncation.h"
#include "core/store/zone_event_table.h"

namespace velk {
namespace {

const std::string& selectColumns() {
  static const std::string kColumns = [] {
    std::string list;
    const char* separator = "";
    for (const TofColumn& column : TofDataTable::columns()) {
      list += separator;
      list += quoteIdentifier(column.sqlName);
      separator = ", ";
    }
    return list;
  }();
  return kColumns;
}

const std::string kTable = "\"tof_data_table\"";

const std::string kSelectAll =
    "SELECT " + selectColumns() + " FROM " + kTable + " ORDER BY \"id\";";
const std::string kSelectWindow = "SELECT " + selectColumns() + " FROM " + kTable +
                                  " WHERE \"cycle_id\" BETWEEN ? AND ? AND \"did\" = ?"
                                  " AND \"id\" >= ? ORDER BY \"id\";";
const std::string kSelectWindowPositions =
    "SELECT \"cycle_id\", \"period_id\", \"xu\", \"yu\", \"id\" FROM " + kTable +
    " WHERE \"cycle_id\" BETWEEN ? AND ? AND \"did\" = ?"
    " AND \"id\" >= ? ORDER BY \"id\";";
const std::string kSelectPositionsFrom =
    "SELECT \"cycle_id\", \"period_id\", \"xu\", \"yu\", \"id\" FROM " + kTable +
    " WHERE \"cycle_id\" >= ? AND \"did\" = ?"
    " AND \"id\" >= ? ORDER BY \"id\";";
const std::string kSelectAnchorTofs = "SELECT \"tof1\", \"tof2\", \"tof7\", \"tof8\" FROM " +
                                      kTable +
                                      " WHERE \"did\" = ? AND \"dida2a\" = ?"
                                      " ORDER BY \"id\" DESC LIMIT ?;";
const std::string kUpdateEvent = "UPDATE " + kTable +
                                 " SET \"class\" = ?, \"params\" = ?"
                                 " WHERE \"cycle_id\" = ? AND \"did\" = ? AND \"period_id\" = ?"
                                 " AND \"id\" >= ?;";
const std::string kUpdateXuYu = "UPDATE " + kTable +
                                " SET \"xu\" = ?, \"yu\" = ?, \"zu\" = ?"
                                " WHERE \"cycle_id\" = ? AND \"did\" = ? AND \"period_id\" = ?"
                                " AND \"id\" >= ?;";
const std::string kUpdateParams = "UPDATE " + kTable + " SET \"params\" = ? WHERE \"id\" = ?;";
const std::string kUpdateXY = "UPDATE " + kTable +
                              " SET \"x\" = ?, \"y\" = ?"
                              " WHERE \"cycle_id\" = ? AND \"did\" = ? AND \"period_id\" = ?"
                              " AND \"id\" >= ?;";
// All sixteen periods of one cycle's rows in one statement: parameters 2k+1 and 2k+2 are
// period k's x and y, 33 the cycle, 34 the device, 35 the first id the update may reach.
const std::string kUpdateXYCycle = [] {
  std::string x = "CASE \"period_id\"";
  std::string y = "CASE \"period_id\"";
  for (int period = 0; period < kPeriodsPerCycle; ++period) {
    x += " WHEN " + std::to_string(period) + " THEN ?" + std::to_string(2 * period + 1);
    y += " WHEN " + std::to_string(period) + " THEN ?" + std::to_string(2 * period + 2);
  }
  return "UPDATE " + kTable + " SET \"x\" = " + x + " END, \"y\" = " + y +
         " END WHERE \"cycle_id\" = ?33 AND \"did\" = ?34 AND \"period_id\" BETWEEN 0 AND " +
         std::to_string(kPeriodsPerCycle - 1) + " AND \"id\" >= ?35;";
}();
const std::string kDeleteId = "DELETE FROM " + kTable + " WHERE \"id\" = ?;";
const std::string kSelectSequence =
    "SELECT seq FROM sqlite_sequence WHERE name = 'tof_data_table';";
const std::string kSetSequence =
    "UPDATE sqlite_sequence SET seq = ? WHERE name = 'tof_data_table';";
const std::string kCount = "SELECT count(*) FROM " + kTable + ";";
const std::string kUserVersion = "PRAGMA user_version;";

constexpr std::int64_t kEventPeriod = 15;
constexpr std::int64_t kAnchorRangeRows = 8;

std::string insertStatement(const ColumnMap& columns) {
  std::string names;
  std::string marks;
  const char* separator = "";
  for (const auto& [name, value] : columns) {
    names += separator;
    names += quoteIdentifier(name);
    marks += separator;
    marks += '?';
    separator = ", ";
  }
  return "INSERT INTO " + kTable + " (" + names + ") VALUES (" + marks + ");";
}

// Which columns a row names, as a bit per declaration position: rows of the same shape share
// one prepared INSERT.
std::uint64_t columnMask(const ColumnMap& columns) {
  std::uint64_t mask = 0;
  std::size_t position = 0;
  const auto& declared = TofDataTable::columns();
  for (const auto& entry : columns) {
    while (declared[position].sqlName != entry.first) ++position;
    mask |= std::uint64_t{1} << position;
  }
  return mask;
}

// One cycle's smoothed x, y of one device, as the table stores them, not yet written, and the
// first row id the write may reach, as it stood when the values were written.
struct PendingSmoothedCycle {
  std::int64_t cycleId = 0;
  std::string did;
  std::array<std::int64_t, kPeriodsPerCycle> x{};
  std::array<std::int64_t, kPeriodsPerCycle> y{};
  std::int64_t reachFromId = 1;
};

// A session nobody reads after a crash commits this many cycles at once: each commit writes
// every page the cycles touched, and the same pages are touched cycle after cycle.
constexpr int kThrowawayCyclesPerCommit = 64;
// ... or fewer, once this many rows wait: more than its page cache holds would be written twice.
constexpr std::size_t kThrowawayRowsPerCommit = 8192;

// A failure of the storage itself rather than of one statement's rows (a refused row, say): no
// later write can be trusted to land either.
bool isStorageFailure(int code) {
  switch (code & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
      return true;
    default:
      return false;
  }
}

// Whether a file of the session (the database or its journal) reached the process's file-size
// limit: SQLite reports the EFBIG behind such a write as a plain I/O error.
bool sessionAtFileSizeLimit(const std::optional<std::filesystem::path>& session) {
  rlimit limit{};
  if (!session || ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return false;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(session->string() + suffix, ec);
    // A page or a WAL frame more would not have fitted.
    if (!ec && size + 70000 > limit.rlim_cur) return true;
  }
  return false;
}

// What an operator is told: the cause in words. `systemErrno` is the OS error behind an I/O
// error, when SQLite kept one.
std::string storageFailureReason(int code, int systemErrno) {
  if (systemErrno == ENOSPC) return "disk full";
  if (systemErrno == EFBIG) return "file size limit reached";
  if (systemErrno == EDQUOT) return "disk quota exceeded";
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return "disk full";
    case SQLITE_READONLY:
      return "the session file can no longer be written";
    case SQLITE_CANTOPEN:
      return "the session file can no longer be opened";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "the session file is damaged";
    case SQLITE_NOMEM:
      return "out of memory";
    default:
      break;
  }
  if (systemErrno != 0) return "write error: " + std::string(std::strerror(systemErrno));
  return "write error";
}

// An INTEGER column that may hold NULL; anything else is a table this program did not write.
std::optional<std::int64_t> nullableInteger(const SqlValue& value, const char* column) {
  if (isNull(value)) return std::nullopt;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  throw DatabaseError("Column " + std::string(column) + " holds a value of the wrong type",
                      SQLITE_MISMATCH);
}

}  // namespace

struct MeasurementStore::Impl {
  Impl(DiagnosticOutput& out, StoreLocation where) : diagnostics(out), location(std::move(where)) {}

  DiagnosticOutput& diagnostics;
  const StoreLocation location;
  // Declared before the statements so that they are finalized before the connection closes.
  SqliteConnection connection;
  std::optional<TofDataTable> tofDataTable;
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> statements;
  std::unordered_map<std::uint64_t, std::unique_ptr<SqliteStatement>> inserts;
  // Smoothed cycles written since the last apply, newest values only (see
  // writeSmoothedPositions): in the order each cycle was first written.
  std::vector<PendingSmoothedCycle> pendingSmoothed;
  // Where each (cycle, device) is in pendingSmoothed, and the range of their cycles.
  std::unordered_map<std::string, std::unordered_map<std::int64_t, std::size_t>> pendingIndex;
  std::int64_t pendingFirstCycle = 0;
  std::int64_t pendingLastCycle = 0;
  std::vector<std::int64_t> insertedIds;  // of the batch being inserted
  std::uint64_t failures = 0;             // issued statements that failed
  // The rows reads and updates by cycle id may reach (see MeasurementStore::reachFromId): the
  // first id this process inserted, and the first id of each of the latest committed cycles.
  std::int64_t processFirstId = 1;
  std::deque<std::int64_t> recentCycleFirstIds;
  std::int64_t reachFromId = 1;
  // Cycle inserts and their rows since the last COMMIT (a throwaway session commits every few
  // cycles).
  int cyclesSinceCommit = 0;
  std::size_t rowsSinceCommit = 0;
  // Cycles inserted in the open transaction, and those committed for good.
  std::int64_t cyclesInTransaction = 0;
  std::int64_t cyclesCommitted = 0;
  std::optional<WriteStop> stop;
  // This process's row in the session's runs, once its first cycle is stored.
  std::optional<std::int64_t> run;

  // Records this process's run, once, in the open transaction. Nothing when it failed.
  std::optional<std::int64_t> ensureRun() {
    if (run) return run;
    const RunDescription& description = location.run;
    const std::int64_t started = description.startedMicros != 0
                                     ? description.startedMicros
                                     : std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count();
    const bool added = runIssued(statement(kInsertRunStatement), "insertData", [&](auto& insert) {
      insert.bind(1, started);
      insert.bind(2, std::string(runClockName(description.clock)));
      insert.bind(3, description.positioning);
    });
    if (added) run = sqlite3_last_insert_rowid(connection.handle());
    return run;
  }

  // Puts the cycle whose rows were just inserted (insertedIds) on the time axis.
  bool addAxisCycle(const std::vector<RowValues>& rows, std::int64_t loopMicros) {
    const std::optional<std::int64_t> runId = ensureRun();
    if (!runId) return false;
    std::optional<std::int64_t> cycleId;
    for (const RowValues& row : rows) {
      if (row.cycleId && *row.cycleId) {
        cycleId = **row.cycleId;
        break;
      }
    }
    const std::int64_t time = location.run.clockOriginMicros + loopMicros;
    return runIssued(statement(kInsertCycleStatement), "insertData", [&](auto& insert) {
      insert.bind(1, *runId);
      insert.bind(2, cycleId ? SqlValue(*cycleId) : SqlValue(std::monostate{}));
      insert.bind(3, insertedIds.front());
      insert.bind(4, insertedIds.back());
      insert.bind(5, time);
    });
  }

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
      processFirstId = idSequence() + 1;
      reachFromId = processFirstId;
      return;
    }
    // The connection is only ever used from the main thread, so SQLite's own locking is off.
    connection.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    try {
      if (readUserVersion() == 0) {
        tofDataTable.emplace();
        connection.execute(TofDataTable::createStatement());
        for (const std::string& index : TofDataTable::indexStatements()) connection.execute(index);
        createTimeAxisTables(connection);
        createZoneEventTable(connection);
        connection.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";");
      }
    } catch (...) {
      connection.close();
      tofDataTable.reset();
      throw;
    }
  }

  std::int64_t readUserVersion() {
    SqliteStatement pragma(connection.handle(), kUserVersion);
    pragma.step();
    const SqlValue value = pragma.column(0);
    const auto* version = std::get_if<std::int64_t>(&value);
    return version ? *version : 0;
  }

  SqliteStatement& statement(const std::string& sql) {
    ensureOpen();
    auto& slot = statements[sql];
    if (!slot) slot = std::make_unique<SqliteStatement>(connection.handle(), sql);
    return *slot;
  }

  SqliteStatement& insert(const ColumnMap& columns) {
    ensureOpen();
    auto& slot = inserts[columnMask(columns)];
    if (!slot)
      slot = std::make_unique<SqliteStatement>(connection.handle(), insertStatement(columns));
    return *slot;
  }

  // Binds and runs an issued statement to completion. Nobody waits for an issued write, so its
  // failure becomes one diagnostic line.
  template <class Bind>
  bool runIssued(SqliteStatement& prepared, const char* operation, Bind&& bind) {
    StatementUse use(prepared);
    try {
      bind(prepared);
      while (prepared.step()) {
      }
      return true;
    } catch (const DatabaseError& error) {
      ++failures;
      const std::string line = std::string(operation) + " failed: " + error.what();
      diagnostics.writeLine(line);
      if (!stop && isStorageFailure(error.code())) {
        const bool sizeLimit =
            (error.code() & 0xFF) == SQLITE_IOERR && sessionAtFileSizeLimit(location.sessionFile);
        stop = WriteStop{sizeLimit ? "file size limit reached"
                                   : storageFailureReason(error.code(), error.systemErrno()),
                         line};
      }
      return false;
    }
  }

  // Ends the open transaction; the cycles in it are committed, or lost with it.
  bool commit(const char* operation) {
    const bool committed = runIssued(statement("COMMIT;"), operation);
    if (committed) {
      cyclesCommitted += cyclesInTransaction;
    } else if (sqlite3_get_autocommit(connection.handle()) == 0) {
      // A full disk has SQLite roll the transaction back itself.
      runIssued(statement("ROLLBACK;"), (std::string(operation) + " rollback").c_str());
    }
    cyclesInTransaction = 0;
    return committed;
  }
  bool runIssued(SqliteStatement& prepared, const char* operation) {
    return runIssued(prepared, operation, [](SqliteStatement&) {});
  }

  // Updates between two cycle commits join one transaction, which the next cycle's commit (or
  // a flush) ends: one journal write per cycle instead of one per updated row. A crash loses
  // those updates together with the open cycle; the committed rows stay.
  bool beginUpdates(const char* operation) {
    ensureOpen();
    if (stop) return false;  // said once, when the storage refused
    if (sqlite3_get_autocommit(connection.handle()) == 0) return true;
    cyclesInTransaction = 0;  // any transaction before this one has ended
    return runIssued(statement("BEGIN;"), operation);
  }

  // A committed cycle whose rows start at `firstId`: once more than kCyclesInReach cycles were
  // committed, the oldest drops out of reach.
  void followCommittedCycle(std::int64_t firstId) {
    recentCycleFirstIds.push_back(firstId);
    if (recentCycleFirstIds.size() > static_cast<std::size_t>(MeasurementStore::kCyclesInReach))
      recentCycleFirstIds.pop_front();
    if (recentCycleFirstIds.size() == static_cast<std::size_t>(MeasurementStore::kCyclesInReach))
      reachFromId = std::max(processFirstId, recentCycleFirstIds.front());
  }

  // The id sequence as it stands (0 before the table's first row).
  std::int64_t idSequence() {
    SqliteStatement& query = statement(kSelectSequence);
    StatementUse use(query);
    if (!query.step()) return 0;
    const SqlValue value = query.column(0);
    const auto* number = std::get_if<std::int64_t>(&value);
    return number ? *number : 0;
  }

  // Removes the rows `ids` the current transaction inserted and sets the id sequence back to
  // `sequence`, as a rollback of their inserts would. A transaction SQLite has already rolled
  // back (a full disk) holds none of them; one that cannot be mended is rolled back whole.
  void takeBackRows(const std::vector<std::int64_t>& ids, std::int64_t sequence) {
    if (sqlite3_get_autocommit(connection.handle()) != 0) return;
    bool removed = true;
    for (std::int64_t id : ids) {
      removed = removed && runIssued(statement(kDeleteId), "insertData rollback",
                                     [&](SqliteStatement& remove) { remove.bind(1, id); });
    }
    removed = removed && runIssued(statement(kSetSequence), "insertData rollback",
                                   [&](SqliteStatement& update) { update.bind(1, sequence); });
    if (!removed) {
      runIssued(statement("ROLLBACK;"), "insertData rollback");
      cyclesInTransaction = 0;
    }
  }

  // Writes the smoothed cycles kept back so far, in the order they were first written.
  // Whether any of `rows` is of a cycle that has smoothed values kept back: those go first, as
  // they were written before the rows existed.
  bool insertMeetsPendingSmoothed(const std::vector<RowValues>& rows) const {
    if (pendingSmoothed.empty()) return false;
    for (const RowValues& row : rows) {
      if (!row.cycleId || !*row.cycleId) continue;
      const std::int64_t cycle = **row.cycleId;
      if (cycle >= pendingFirstCycle && cycle <= pendingLastCycle) return true;
    }
    return false;
  }

  bool throwaway() const { return location.sessionFile && location.sync == SessionSync::Throwaway; }

  void applySmoothed() {
    if (pendingSmoothed.empty()) return;
    std::vector<PendingSmoothedCycle> pending;
    pending.swap(pendingSmoothed);
    for (auto& byCycle : pendingIndex) byCycle.second.clear();
    if (!beginUpdates("updateXYSpeedEstimation")) return;
    SqliteStatement& update = statement(kUpdateXYCycle);
    for (const PendingSmoothedCycle& cycle : pending) {
      runIssued(update, "updateXYSpeedEstimation", [&](SqliteStatement& prepared) {
        for (std::size_t period = 0; period < cycle.x.size(); ++period) {
          prepared.bind(static_cast<int>(2 * period + 1), cycle.x[period]);
          prepared.bind(static_cast<int>(2 * period + 2), cycle.y[period]);
        }
        prepared.bind(33, cycle.cycleId);
        prepared.bind(34, cycle.did);
        prepared.bind(35, cycle.reachFromId);
      });
    }
    pending.clear();
    if (pendingSmoothed.empty()) pending.swap(pendingSmoothed);  // keeps the capacity
  }

  std::vector<MeasurementRow> readRows(SqliteStatement& prepared) {
    std::vector<MeasurementRow> rows;
    while (prepared.step()) rows.push_back(rowOf(prepared));
    return rows;
  }
};

std::int64_t slotPeriod(std::int64_t row) {
  if (row < 0 || row >= static_cast<std::int64_t>(kSlotPeriods.size()))
    throw std::out_of_range("updateXuYu: row " + std::to_string(row) + " is not 0 to 3");
  return kSlotPeriods[static_cast<std::size_t>(row)];
}

MeasurementRow rowOf(const SqliteStatement& selected) {
  TofColumnValues values;
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = selected.column(static_cast<int>(i));
  try {
    return rowFromColumns(values);
  } catch (const std::invalid_argument& error) {
    throw DatabaseError(error.what(), SQLITE_MISMATCH);
  }
}

const std::string& selectAllRowsStatement() {
  return kSelectAll;
}

MeasurementStore::MeasurementStore(DiagnosticOutput& diagnostics, StoreLocation location)
    : impl_(std::make_unique<Impl>(diagnostics, std::move(location))) {}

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
  if (sqlite3_get_autocommit(impl_->connection.handle()) != 0) {
    impl_->cyclesInTransaction = 0;  // SQLite ended it (a full disk rolls back)
    return;
  }
  impl_->cyclesSinceCommit = 0;
  impl_->rowsSinceCommit = 0;
  // Also after the storage refused a write: what the transaction holds may still fit.
  impl_->commit("flush");
}

void MeasurementStore::forEachRowBatch(std::size_t batchSize, const RowBatchHandler& handle) {
  impl_->applySmoothed();
  SqliteStatement& query = impl_->statement(kSelectAll);
  StatementUse use(query);
  forEachRowBatchOf(query, batchSize, handle);
}

void forEachRowBatchOf(SqliteStatement& query, std::size_t batchSize,
                       const RowBatchHandler& handle) {
  if (batchSize == 0) batchSize = 1;
  std::vector<MeasurementRow> batch;
  batch.reserve(batchSize);
  while (query.step()) {
    batch.push_back(rowOf(query));
    if (batch.size() >= batchSize) {
      if (!handle(batch)) return;
      batch.clear();
    }
  }
  if (!batch.empty()) handle(batch);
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
  if (rows.empty()) return true;
  // Check and prepare every row before the batch starts, so a refused row stores nothing.
  std::vector<ColumnMap> columnMaps;
  std::vector<SqliteStatement*> prepared;
  columnMaps.reserve(rows.size());
  prepared.reserve(rows.size());
  for (const RowValues& row : rows) {
    checkRow(row, WriteMode::Insert);
    columnMaps.push_back(row.columnMap());
  }
  if (impl_->stop) return false;
  for (const ColumnMap& columns : columnMaps) prepared.push_back(&impl_->insert(columns));

  // The cycle's rows join the transaction that holds the updates made since the last commit,
  // and the commit ends both. A failed insert takes back the rows it got in, and only them
  // (a savepoint would do the same, at the price of journaling every page the rows touch).
  // Smoothed cycles kept back go in with each cycle's commit; a throwaway session keeps them
  // until its own, less frequent, commit (a cycle's values change for several cycles after it).
  // Values kept back for a cycle whose rows come now were written before those rows existed:
  // they go first, and find none of them, as they did then.
  if (!impl_->throwaway() || impl_->insertMeetsPendingSmoothed(rows)) impl_->applySmoothed();
  if (!impl_->beginUpdates("insertData")) return false;
  // Where a failed batch sets the id sequence back to: before its first row, unless a row
  // brings its own id (then the sequence is read, as such an id may move it anywhere).
  const bool ownIds = std::any_of(rows.begin(), rows.end(),
                                  [](const RowValues& row) { return row.id.has_value(); });
  const std::int64_t sequenceBefore = ownIds ? impl_->idSequence() : 0;
  std::vector<std::int64_t>& insertedIds = impl_->insertedIds;
  insertedIds.clear();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ColumnMap& columns = columnMaps[r];
    const bool stored = impl_->runIssued(*prepared[r], "insertData", [&](SqliteStatement& insert) {
      int parameter = 1;
      for (const auto& entry : columns) insert.bind(parameter++, entry.second);
    });
    if (!stored) {
      if (!insertedIds.empty())
        impl_->takeBackRows(insertedIds, ownIds ? sequenceBefore : insertedIds.front() - 1);
      flush();
      return false;
    }
    insertedIds.push_back(sqlite3_last_insert_rowid(impl_->connection.handle()));
  }
  if (loopMicros && !impl_->addAxisCycle(rows, *loopMicros)) {
    impl_->takeBackRows(insertedIds, ownIds ? sequenceBefore : insertedIds.front() - 1);
    flush();
    return false;
  }
  impl_->followCommittedCycle(insertedIds.front());
  ++impl_->cyclesInTransaction;
  const int cyclesPerCommit = impl_->throwaway() ? kThrowawayCyclesPerCommit : 1;
  impl_->rowsSinceCommit += rows.size();
  if (++impl_->cyclesSinceCommit < cyclesPerCommit &&
      impl_->rowsSinceCommit < kThrowawayRowsPerCommit)
    return true;
  impl_->cyclesSinceCommit = 0;
  impl_->rowsSinceCommit = 0;
  impl_->applySmoothed();
  return impl_->commit("insertData");
}

const std::vector<std::int64_t>& MeasurementStore::lastInsertedIds() const {
  return impl_->insertedIds;
}

std::vector<MeasurementRow> MeasurementStore::allRows() {
  impl_->applySmoothed();
  SqliteStatement& query = impl_->statement(kSelectAll);
  StatementUse use(query);
  return impl_->readRows(query);
}

std::vector<MeasurementRow> MeasurementStore::windowRows(std::int64_t cycleId,
                                                         const std::string& did) {
  impl_->applySmoothed();
  SqliteStatement& query = impl_->statement(kSelectWindow);
  StatementUse use(query);
  query.bind(1, firstCycleOfWindow(cycleId));
  query.bind(2, cycleId);
  query.bind(3, did);
  query.bind(4, impl_->reachFromId);
  return impl_->readRows(query);
}

namespace {

void readPositions(SqliteStatement& query, std::vector<WindowRow>& out) {
  while (query.step()) {
    WindowRow row;
    const std::optional<std::int64_t> cycle = nullableInteger(query.column(0), "cycle_id");
    if (!cycle) throw DatabaseError("Column cycle_id is NULL", SQLITE_MISMATCH);
    row.cycleId = *cycle;
    row.periodId = nullableInteger(query.column(1), "period_id");
    row.xu = nullableInteger(query.column(2), "xu");
    row.yu = nullableInteger(query.column(3), "yu");
    row.id = nullableInteger(query.column(4), "id").value_or(0);
    out.push_back(row);
  }
}

}  // namespace

void MeasurementStore::windowPositions(std::int64_t cycleId, const std::string& did,
                                       std::vector<WindowRow>& out) {
  out.clear();
  SqliteStatement& query = impl_->statement(kSelectWindowPositions);
  StatementUse use(query);
  query.bind(1, firstCycleOfWindow(cycleId));
  query.bind(2, cycleId);
  query.bind(3, did);
  query.bind(4, impl_->reachFromId);
  readPositions(query, out);
}

void MeasurementStore::positionsFrom(std::int64_t firstCycle, const std::string& did,
                                     std::vector<WindowRow>& out) {
  out.clear();
  SqliteStatement& query = impl_->statement(kSelectPositionsFrom);
  StatementUse use(query);
  query.bind(1, firstCycle);
  query.bind(2, did);
  query.bind(3, impl_->reachFromId);
  readPositions(query, out);
}

std::vector<std::int64_t> MeasurementStore::getAnchorsWithTofs(const std::string& did,
                                                               const std::string& dida2a) {
  SqliteStatement& query = impl_->statement(kSelectAnchorTofs);
  StatementUse use(query);
  query.bind(1, did);
  query.bind(2, dida2a);
  query.bind(3, kAnchorRangeRows);
  std::vector<std::int64_t> tofs;
  while (query.step()) {
    for (int c = 0; c < 4; ++c) {
      const SqlValue value = query.column(c);
      if (isNull(value)) {
        tofs.push_back(0);
      } else if (const auto* tof = std::get_if<std::int64_t>(&value)) {
        tofs.push_back(*tof);
      } else {
        throw DatabaseError("A ranging column holds a value that is not an integer",
                            SQLITE_MISMATCH);
      }
    }
  }
  return tofs;
}

void MeasurementStore::updateEvents(std::int64_t cycleId, const std::optional<std::string>& did,
                                    const std::string& params) {
  if (!did) throw std::invalid_argument("updateEvents needs a device id");
  if (!impl_->beginUpdates("updateEvents")) return;
  impl_->runIssued(impl_->statement(kUpdateEvent), "updateEvents", [&](SqliteStatement& update) {
    update.bind(1, std::string("hit"));
    update.bind(2, params);
    update.bind(3, cycleId);
    update.bind(4, *did);
    update.bind(5, kEventPeriod);
    update.bind(6, impl_->reachFromId);
  });
}

bool MeasurementStore::writeRawPosition(std::int64_t cycleId, const std::string& tagId,
                                        const std::vector<Point2>& points, double z,
                                        std::int64_t row) {
  bool stored = true;
  for (const Point2& point : points) {
    if (point.x == 0.0 && point.y == 0.0) continue;
    const std::int64_t period = slotPeriod(row);
    const std::int64_t xu = truncateToInt64(point.x);
    const std::int64_t yu = truncateToInt64(point.y);
    const std::int64_t zu = truncateToInt64(z);
    if (!impl_->beginUpdates("updateXuYu")) {
      stored = false;
      continue;
    }
    stored = impl_->runIssued(impl_->statement(kUpdateXuYu), "updateXuYu",
                              [&](SqliteStatement& update) {
                                update.bind(1, xu);
                                update.bind(2, yu);
                                update.bind(3, zu);
                                update.bind(4, cycleId);
                                update.bind(5, tagId);
                                update.bind(6, period);
                                update.bind(7, impl_->reachFromId);
                              }) &&
             stored;
  }
  return stored;
}

std::int64_t MeasurementStore::updateRowParams(std::int64_t id, const std::string& params) {
  SqliteStatement& update = impl_->statement(kUpdateParams);
  if (impl_->stop)
    throw DatabaseError("the session is no longer written (" + impl_->stop->reason + ")",
                        SQLITE_ABORT);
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
  // Kept back until the next commit (or a flush, or a read of whole rows): the
  // smoothing writes the same recent cycles again and again as positions arrive, and only the
  // last values of each are ever read.
  auto& pending = impl_->pendingSmoothed;
  auto& index = impl_->pendingIndex[did];
  auto [slot, added] = index.emplace(cycleId, pending.size());
  if (added) {
    pending.push_back(PendingSmoothedCycle{cycleId, did, x, y, impl_->reachFromId});
    if (pending.size() == 1) {
      impl_->pendingFirstCycle = cycleId;
      impl_->pendingLastCycle = cycleId;
    }
    impl_->pendingFirstCycle = std::min(impl_->pendingFirstCycle, cycleId);
    impl_->pendingLastCycle = std::max(impl_->pendingLastCycle, cycleId);
  } else {
    pending[slot->second].x = x;
    pending[slot->second].y = y;
    pending[slot->second].reachFromId = impl_->reachFromId;
  }
}

void MeasurementStore::writeSmoothedPeriod(std::int64_t cycleId, const std::string& did,
                                           std::size_t period, double xValue, double yValue) {
  const std::int64_t x = truncateToInt64(xValue);
  const std::int64_t y = truncateToInt64(yValue);
  impl_->applySmoothed();  // an older whole-cycle write must not overwrite this one
  if (!impl_->beginUpdates("updateXYSpeedEstimation")) return;
  impl_->runIssued(impl_->statement(kUpdateXY), "updateXYSpeedEstimation",
                   [&](SqliteStatement& update) {
                     update.bind(1, x);
                     update.bind(2, y);
                     update.bind(3, cycleId);
                     update.bind(4, did);
                     update.bind(5, static_cast<std::int64_t>(period));
                     update.bind(6, impl_->reachFromId);
                   });
}

bool MeasurementStore::insertZoneEvent(const StoredZoneEvent& event) {
  if (!impl_->beginUpdates("insertZoneEvent")) return false;
  const std::optional<std::int64_t> run = impl_->ensureRun();
  if (!run) return false;
  const RunDescription& description = impl_->location.run;
  return impl_->runIssued(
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
  return impl_->reachFromId;
}

std::int64_t MeasurementStore::firstIdOfThisProcess() {
  impl_->ensureOpen();
  return impl_->processFirstId;
}

const std::optional<WriteStop>& MeasurementStore::writeStop() const {
  return impl_->stop;
}

std::int64_t MeasurementStore::cyclesCommitted() const {
  return impl_->cyclesCommitted;
}

std::uint64_t MeasurementStore::writeFailures() const {
  return impl_->failures;
}

std::int64_t MeasurementStore::rowCount() {
  SqliteStatement& query = impl_->statement(kCount);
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
