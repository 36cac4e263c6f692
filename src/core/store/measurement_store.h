#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/protocol/protocol_constants.h"
#include "core/runtime/diagnostics.h"
#include "core/store/measurement_row.h"
#include "core/store/session_file.h"
#include "core/store/window_row.h"
#include "core/store/zone_event_table.h"

namespace velk {

struct Point2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point2&) const = default;
};

// A row refused by the row check: names the row and every failed column.
class InvalidDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error reported by SQLite (open, prepare or step), with its extended result code.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& what, int code, int systemErrno = 0)
      : std::runtime_error(what), code_(code), systemErrno_(systemErrno) {}
  int code() const { return code_; }
  // The operating system's error behind an I/O failure (ENOSPC, EFBIG, ...), 0 when none.
  int systemErrno() const { return systemErrno_; }

 private:
  int code_;
  int systemErrno_;
};

class SqliteStatement;

// Why a store stopped writing: the first write the storage refused (a full disk, an I/O error, a
// file-size limit), in words, with SQLite's own message.
struct WriteStop {
  std::string reason;  // "disk full", "file size limit reached", ...
  std::string detail;  // the failed operation and SQLite's message
};

// Receives stored rows a batch at a time; returns false to stop.
using RowBatchHandler = std::function<bool(const std::vector<MeasurementRow>&)>;

// The measurement database, in memory or in a session file (see StoreLocation). Opened on the
// first statement (or by open()); never closed early.
//
// Each cycle's insert is one transaction, and the updates made since the previous one join it,
// so a crash loses at most the open cycle and the updates since the last commit; flush() (and
// the destructor) commits those updates at once.
//
// "Issuing" operations run their statements at once, in call order. Errors found while preparing
// them (row check, bad arguments) are thrown to the caller before anything of that point is
// written; errors while a statement runs are written to the diagnostic output. "Waiting"
// operations return their result or throw.
class MeasurementStore {
 public:
  explicit MeasurementStore(DiagnosticOutput& diagnostics, StoreLocation location = {});
  ~MeasurementStore();
  MeasurementStore(const MeasurementStore&) = delete;
  MeasurementStore& operator=(const MeasurementStore&) = delete;

  static constexpr int kSchemaVersion = 1;
  // The exact CREATE TABLE statement of the schema.
  static std::string createTableStatement();

  // Issues one transaction with an INSERT per row, in order; rolled back whole on failure.
  // True when the rows are in the table (an empty list stores nothing and is true).
  bool insertData(const std::vector<RowValues>& rows);
  // insertData for a committed cycle whose opening frame arrived at `loopMicros` on the event
  // loop's clock: the cycle also goes on the session's time axis, in the same transaction, at
  // the run's clock origin plus `loopMicros` (the run itself is recorded with its first cycle).
  bool insertCycle(const std::vector<RowValues>& rows, std::int64_t loopMicros);
  // The ids of the rows the latest insertData that returned true stored, in order.
  const std::vector<std::int64_t>& lastInsertedIds() const;
  // Waits: opens the database now. Throws NotASessionError or DatabaseError.
  void open();
  // The session file, or nothing for a table in memory.
  const std::optional<std::filesystem::path>& sessionFile() const;
  // Issues: commits the updates made since the last cycle's commit, so that another connection
  // (an export) sees them.
  void flush();

  // Every row, ascending id.
  std::vector<MeasurementRow> allRows();
  // Every row, ascending id, handed over `batchSize` rows at a time: memory stays bounded
  // whatever the table's size. On this store's connection, so on its thread.
  void forEachRowBatch(std::size_t batchSize, const RowBatchHandler& handle);
  // Rows of `did` within reach with cycle_id in [cycleId - 9, cycleId], ascending id.
  std::vector<MeasurementRow> windowRows(std::int64_t cycleId, const std::string& did);
  // The same rows' cycle_id, period_id, xu and yu only, into `out` (replacing its content): the
  // smoothing reads its window on every new cycle, and whole rows cost far more to build.
  void windowPositions(std::int64_t cycleId, const std::string& did, std::vector<WindowRow>& out);
  // The same columns of every row of `did` with cycle_id from `firstCycle` on, ascending id.
  void positionsFrom(std::int64_t firstCycle, const std::string& did, std::vector<WindowRow>& out);
  // tof1, tof2, tof7, tof8 of the 8 newest rows with that did and dida2a; NULL as 0.
  std::vector<std::int64_t> getAnchorsWithTofs(const std::string& did, const std::string& dida2a);
  // Issues; throws std::invalid_argument when did is missing.
  void updateEvents(std::int64_t cycleId, const std::optional<std::string>& did,
                    const std::string& params);
  // Issues; throws std::out_of_range for a row outside 0..3 (once a point needs it) and
  // std::domain_error for a value that is not finite. False when an update failed to run.
  bool writeRawPosition(std::int64_t cycleId, const std::string& tagId,
                        const std::vector<Point2>& points, double z, std::int64_t row);
  // Waits; number of rows changed.
  std::int64_t updateRowParams(std::int64_t id, const std::string& params);
  // Issues 16 updates; throws std::out_of_range at the first missing entry.
  void writeSmoothedPositions(std::int64_t cycleId, const std::string& did,
                              const std::vector<double>& xs, const std::vector<double>& ys);
  // The same for a whole cycle's values, one per period.
  void writeSmoothedPositions(std::int64_t cycleId, const std::string& did,
                              const std::array<double, kPeriodsPerCycle>& xs,
                              const std::array<double, kPeriodsPerCycle>& ys);

  // Issues: records a tag entering or leaving a zone (its run and, in a live session, its wall
  // clock time are filled in), with the updates of the open cycle. False when it failed.
  bool insertZoneEvent(const StoredZoneEvent& event);

  // Cycle ids repeat: the devices' counter wraps every 65536 cycles (87 minutes) and restarts
  // with them, and a continued session holds an earlier process's rows. Reads and updates by
  // cycle id (windows, positions, events, smoothed values) reach only the rows this process
  // inserted and, among them, those of the latest kCyclesInReach committed cycles: half the
  // counter's period, so a wrapped id never reaches the rows of 87 minutes before, while a
  // stream whose ids jump about within that span is stored exactly as if ids never repeated.
  static constexpr std::int64_t kCyclesInReach = 32768;
  // The first row id those reads and updates reach (opens the database, like any statement).
  std::int64_t reachFromId();
  // The id of the first row this process inserted or will insert.
  std::int64_t firstIdOfThisProcess();
  // Set once the storage refused a write (a full disk, an I/O error, a file-size limit): from
  // then on nothing more is written (inserts and updates return false or do nothing, without a
  // line each), and the session holds what was committed before.
  const std::optional<WriteStop>& writeStop() const;
  // Cycles this store committed for good (with a session file: in the file).
  std::int64_t cyclesCommitted() const;

  // How many issued statements have failed so far: a reader that follows the table from what it
  // was told (the smoothing's windows) reads it again when this moves.
  std::uint64_t writeFailures() const;

  // Number of rows (tests, benchmarks).
  std::int64_t rowCount();
  // The stored schema version (SQLite user_version); opens the database like any statement.
  std::int64_t schemaVersion();

 private:
  bool insertRows(const std::vector<RowValues>& rows, std::optional<std::int64_t> loopMicros);
  void writeSmoothedPeriod(std::int64_t cycleId, const std::string& did, std::size_t period,
                           double x, double y);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The period row of ranging slot `row` (0 to 3), where its raw position is stored. Throws
// std::out_of_range for any other slot.
std::int64_t slotPeriod(std::int64_t row);

// A row of a statement that selects every column in declaration order. Throws DatabaseError.
MeasurementRow rowOf(const SqliteStatement& selected);
// Steps `query` to its end, handing its rows over `batchSize` at a time (at least one) until
// `handle` returns false. Both the store and a session reader export through it.
void forEachRowBatchOf(SqliteStatement& query, std::size_t batchSize,
                       const RowBatchHandler& handle);
// SELECT of every column of every row, ascending id.
const std::string& selectAllRowsStatement();

}  // namespace velk
