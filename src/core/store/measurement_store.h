#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/model/point2.h"
#include "core/model/slot_period.h"
#include "core/model/stored_alert_event.h"
#include "core/model/stored_raw_position.h"
#include "core/model/stored_zone_event.h"
#include "core/model/window_row.h"
#include "core/ports/anchor_range_reader.h"
#include "core/ports/cycle_writer.h"
#include "core/ports/impact_writer.h"
#include "core/ports/layout_writer.h"
#include "core/ports/raw_position_writer.h"
#include "core/ports/smoothed_track_writer.h"
#include "core/ports/smoothing_window_source.h"
#include "core/ports/zone_event_writer.h"
#include "core/protocol/protocol_constants.h"
#include "core/runtime/diagnostics.h"
#include "core/store/row_batch_handler.h"
#include "core/store/session_context.h"
#include "core/store/session_file.h"
#include "core/store/store_errors.h"

namespace velk {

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
//
// Each stage reaches the store through the port of exactly what it reads and writes
// (core/ports; docs/architecture.md has the table). The store also keeps the smoothing's
// windows (SmoothingWindowSource): it follows its own writes, so the smoother keeps no rows.
class MeasurementStore final : public CycleWriter,
                               public ImpactWriter,
                               public RawPositionWriter,
                               public AnchorRangeReader,
                               public LayoutWriter,
                               public SmoothedTrackWriter,
                               public SmoothingWindowSource,
                               public ZoneEventWriter {
 public:
  explicit MeasurementStore(DiagnosticOutput& diagnostics, StoreLocation location = {});
  ~MeasurementStore() override;
  MeasurementStore(const MeasurementStore&) = delete;
  MeasurementStore& operator=(const MeasurementStore&) = delete;

  // Version 2 dropped the measurement table's two secondary indexes: rows are found by id (see
  // RowLocator). A session of version 1 still opens, is read and continued as it is.
  static constexpr int kSchemaVersion = 2;
  static constexpr int kOldestSchemaVersion = 1;
  // The exact CREATE TABLE statement of the schema.
  static std::string createTableStatement();

  // Issues one transaction with an INSERT per row, in order; rolled back whole on failure.
  // True when the rows are in the table (an empty list stores nothing and is true).
  bool insertData(const std::vector<RowValues>& rows);
  // insertData for a committed cycle whose opening frame arrived at `loopMicros` on the event
  // loop's clock: the cycle also goes on the session's time axis, in the same transaction, at
  // the run's clock origin plus `loopMicros` (the run itself is recorded with its first cycle).
  bool insertCycle(const std::vector<RowValues>& rows, std::int64_t loopMicros) override;
  // Waits: opens the database now. Throws NotASessionError or DatabaseError.
  void open();
  // The session file, or nothing for a table in memory.
  const std::optional<std::filesystem::path>& sessionFile() const;
  // Issues: commits the updates made since the last cycle's commit, so that another connection
  // (an export) sees them.
  void flush() override;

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
  std::vector<std::int64_t> recentAnchorRanges(const std::string& did,
                                               const std::string& dida2a) override;
  // Issues; throws std::invalid_argument when did is missing.
  void writeImpact(std::int64_t cycleId, const std::optional<std::string>& did,
                   const std::string& params) override;
  // Issues; throws std::out_of_range for a row outside 0..3 (once a point needs it) and
  // std::domain_error for a value that is not finite. False when an update failed to run.
  bool writeRawPosition(std::int64_t cycleId, const std::string& tagId,
                        const std::vector<Point2>& points, double z, std::int64_t slot) override;
  // Waits; number of rows changed.
  std::int64_t updateRowParams(std::int64_t id, const std::string& params) override;
  // Issues 16 updates; throws std::out_of_range at the first missing entry.
  void writeSmoothedPositions(std::int64_t cycleId, const std::string& did,
                              const std::vector<double>& xs, const std::vector<double>& ys);
  // The same for a whole cycle's values, one per period.
  void writeSmoothedPositions(std::int64_t cycleId, const std::string& did,
                              const std::array<double, kPeriodsPerCycle>& xs,
                              const std::array<double, kPeriodsPerCycle>& ys) override;

  // The smoothing's windows (SmoothingWindowSource), kept from the store's own writes: the rows
  // inserted, the raw positions written, and read again after a failed write or when the reach
  // moves.
  FollowedTag followTag(const std::string& tagId) override;
  bool windowKept(FollowedTag tag, std::int64_t lastCycle) override;
  WindowRowsView windowRowsOf(FollowedTag tag, std::int64_t lastCycle) override;
  std::uint64_t windowsRevision() override;

  // Issues: records what this run knows of its installation, for the readers of the session
  // (see session_context.h): the names the operator gave devices, and the run's station and
  // site frame (replacing what the run recorded before). False when it failed.
  bool recordDeviceNames(const std::map<std::string, std::string>& names);
  bool recordRunContext(const RunContext& context);
  // Issues: the devices' heights this run goes on with (as heightsJson has them; empty for
  // none), in place of those the run was started with. False when it failed.
  bool recordRunHeights(std::string heights);

  // Issues: records which anchors the raw position's solve used and its residual (see
  // session_context.h), with the updates of the open cycle. False when it failed.
  bool recordFix(const StoredRawPosition& position);

  // Issues: records a tag entering or leaving a zone (its run and, in a live session, its wall
  // clock time are filled in), with the updates of the open cycle. False when it failed.
  bool insertZoneEvent(const StoredZoneEvent& event) override;
  // Issues: records an operator's alert raised or cleared, with the updates of the open cycle.
  // Its times are given on the event loop's clock and stored on the run's, as a cycle's time
  // (the run's clock origin added). False when it failed.
  bool insertAlertEvent(const StoredAlertEvent& event);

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
  std::int64_t firstIdOfThisProcess() override;
  // Set once the storage refused a write (a full disk, an I/O error, a file-size limit): from
  // then on nothing more is written (inserts and updates return false or do nothing, without a
  // line each), and the session holds what was committed before.
  const std::optional<WriteStop>& writeStop() const;
  // Cycles this store committed for good (with a session file: in the file).
  std::int64_t cyclesCommitted() const;

  // How many issued statements have failed so far.
  std::uint64_t writeFailures() const;

  // The stored schema version (SQLite user_version); opens the database like any statement.
  std::int64_t schemaVersion();

 private:
  bool insertRows(const std::vector<RowValues>& rows, std::optional<std::int64_t> loopMicros);
  bool insertCheckedRows(const std::vector<RowValues>& rows,
                         std::optional<std::int64_t> loopMicros);
  // The rows into the working set, under the ids the table will give them.
  // The held rows' positions of `did` in cycles [firstCycle, lastCycle], appended to `out`.
  void heldPositions(std::int64_t firstCycle, std::int64_t lastCycle, const std::string& did,
                     std::vector<WindowRow>& out);
  bool holdRows(const std::vector<RowValues>& rows, std::optional<std::int64_t> loopMicros);
  void writeSmoothedPeriod(std::int64_t cycleId, const std::string& did, std::size_t period,
                           double x, double y);

  // Reads what only tests and benchmarks ask of a store (core/store/store_readback.h).
  friend class StoreReadback;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk
