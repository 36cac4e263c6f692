/*
 * Stores the run's row when it is first needed, then one row per cycle that refers to it by rowid.
 * Both addCycle overloads end in the one that calls ensureRun, so a cycle is written only once its
 * run has an id. Heights that arrive before that wait in heights_ for the INSERT; later ones
 * update the stored row.
 */
#include "core/store/detail/session_run_writer.h"

#include <sqlite3.h>

#include <chrono>
#include <string>

#include "core/store/detail/cycle_reach.h"

namespace velk {

std::optional<std::int64_t> SessionRunWriter::ensureRun() {
  if (runId_) return runId_;
  // A start of 0 counts as not given and is replaced by the system clock, in microseconds since
  // its epoch.
  const std::int64_t started = run_.startedMicros != 0
                                   ? run_.startedMicros
                                   : std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
  const bool added =
      writes_.run(statements_.statement(kInsertRunStatement), "insertData", [&](auto& insert) {
        insert.bind(1, started);
        insert.bind(2, std::string(runClockName(run_.clock)));
        insert.bind(3, run_.positioning);
        insert.bind(4, heights_.empty() ? SqlValue(std::monostate{}) : SqlValue(heights_));
      });
  // Read straight after the INSERT, before another insert on this connection replaces it. After a
  // failed INSERT runId_ stays empty, so the next call tries again.
  if (added) runId_ = sqlite3_last_insert_rowid(connection_.handle());
  return runId_;
}

bool SessionRunWriter::recordHeights(std::string heights) {
  heights_ = std::move(heights);
  if (!runId_) return true;  // the run's row takes them when it is added
  return writes_.run(
      statements_.statement(kUpdateRunHeightsStatement), "recordHeights", [&](auto& update) {
        update.bind(1, heights_.empty() ? SqlValue(std::monostate{}) : SqlValue(heights_));
        update.bind(2, *runId_);
      });
}

bool SessionRunWriter::addCycle(const std::vector<RowValues>& rows,
                                const std::vector<std::int64_t>& ids, std::int64_t loopMicros) {
  // Needs at least one id, as front() and back() are taken unchecked: ids 40, 41, 42 give the span
  // 40 to 42.
  return addCycle(cycleIdOf(rows), ids.front(), ids.back(), loopMicros);
}

bool SessionRunWriter::addCycle(std::optional<std::int64_t> cycleId, std::int64_t firstId,
                                std::int64_t lastId, std::int64_t loopMicros) {
  const std::optional<std::int64_t> runId = ensureRun();
  if (!runId) return false;
  // An origin of 1000000 and loopMicros of 2500 store the cycle at 1002500.
  const std::int64_t time = run_.clockOriginMicros + loopMicros;
  return writes_.run(statements_.statement(kInsertCycleStatement), "insertData", [&](auto& insert) {
    insert.bind(1, *runId);
    insert.bind(2, cycleId ? SqlValue(*cycleId) : SqlValue(std::monostate{}));
    insert.bind(3, firstId);
    insert.bind(4, lastId);
    insert.bind(5, time);
  });
}

}  // namespace velk
