#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/store/detail/statement_cache.h"
#include "core/store/detail/write_transaction.h"
#include "core/store/session_axis.h"

namespace velk {

// This process's run and its committed cycles on the session's time axis (session_runs,
// session_cycles), written in the open transaction beside the rows they describe.
class SessionRunWriter {
 public:
  SessionRunWriter(const RunDescription& run, SqliteConnection& connection,
                   StatementCache& statements, WriteTransaction& writes)
      : run_(run),
        heights_(run.heights),
        connection_(connection),
        statements_(statements),
        writes_(writes) {}

  // Records this process's run, once, in the open transaction. Nothing when it failed.
  std::optional<std::int64_t> ensureRun();
  // Puts the cycle whose rows were just inserted with `ids` on the time axis, at the run's clock
  // origin plus `loopMicros`.
  bool addCycle(const std::vector<RowValues>& rows, const std::vector<std::int64_t>& ids,
                std::int64_t loopMicros);
  // The same for a cycle `cycleId` (none: its rows carry none) whose rows hold ids
  // firstId..lastId.
  bool addCycle(std::optional<std::int64_t> cycleId, std::int64_t firstId, std::int64_t lastId,
                std::int64_t loopMicros);

  // The devices' heights the run goes on with (JSON; empty for none), in place of those it was
  // described with: the run's row, once stored, is updated in the open transaction.
  bool recordHeights(std::string heights);

  const RunDescription& run() const { return run_; }

 private:
  const RunDescription& run_;
  std::string heights_;  // as the run's row has them, or will
  SqliteConnection& connection_;
  StatementCache& statements_;
  WriteTransaction& writes_;
  std::optional<std::int64_t> runId_;  // once the run's row is stored
};

}  // namespace velk
