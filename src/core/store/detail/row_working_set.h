#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

// The rows of the latest cycles, held in memory where the pipeline reads and updates them: a
// cycle's rows change for a few cycles after they arrive (raw positions, events, the smoothing
// rewriting its recent cycles), and in memory each change costs a field's assignment instead of
// an UPDATE that dirties a page of the session file again.
//
// Rows are held a batch at a time (one insert: a cycle's rows), with the ids the table gives
// them, ascending and without gaps, one batch after the other. While a row is held it is what the
// table holds (or will hold) under its id: readers and updates of ids from fromId() on come here,
// those below go to the table. Memory stays bounded: the store lets the oldest batch go once it
// is in the table with its final values (see MeasurementStore).
class RowWorkingSet {
 public:
  struct Row {
    std::int64_t id = 0;
    RowValues values;
    // x or y changed since the row went into the table.
    bool positionChanged = false;
  };
  struct Batch {
    std::vector<Row> rows;
    // Indices of `rows` ordered by did, then id: a device's rows of the batch by halving.
    std::vector<std::uint32_t> byDevice;
    // The range of the rows' cycle ids (none: no row has one).
    std::optional<std::int64_t> firstCycle;
    std::int64_t lastCycle = 0;
    // The loop's clock when the cycle's opening frame arrived, for the session's time axis.
    std::optional<std::int64_t> loopMicros;
    bool inTable = false;         // inserted into the table
    bool positionsFinal = false;  // its x, y changes since written there too
    // The table refused its rows: they are read and updated no more, as if never inserted.
    bool lost = false;
  };

  // Takes a batch of rows under `ids` (ascending, following the last batch's).
  void add(const std::vector<RowValues>& rows, const std::vector<std::int64_t>& ids,
           std::optional<std::int64_t> loopMicros);
  bool empty() const { return batches_.empty(); }
  std::size_t batchCount() const { return batches_.size(); }
  Batch& batch(std::size_t index) { return batches_[index]; }
  Batch& oldest() { return batches_.front(); }
  void dropOldest() { batches_.pop_front(); }
  void clear() { batches_.clear(); }

  // The first id held; `nextId` when nothing is.
  std::int64_t fromId(std::int64_t nextId) const {
    return batches_.empty() ? nextId : batches_.front().rows.front().id;
  }
  // The held row of that id, or nullptr.
  Row* rowById(std::int64_t id);

  // Calls `visit(Row&)` for every held row of `did` with a cycle id in [firstCycle, lastCycle]
  // (of period `periodId` only, when given) and an id from `fromId` on, in ascending id order:
  // the rows the table's statements of that condition would find among these ids.
  template <class Visit>
  void forRowsOf(const std::string& did, std::int64_t firstCycle, std::int64_t lastCycle,
                 std::optional<std::int64_t> periodId, std::int64_t fromId, Visit&& visit) {
    for (Batch& held : batches_) {
      if (held.lost || !held.firstCycle || *held.firstCycle > lastCycle ||
          held.lastCycle < firstCycle)
        continue;
      if (held.rows.back().id < fromId) continue;
      const auto [begin, end] = deviceRange(held, did);
      for (auto at = begin; at != end; ++at) {
        Row& row = held.rows[*at];
        if (row.id < fromId) continue;
        const std::int64_t* cycle = presentValue(row.values.cycleId);
        if (cycle == nullptr || *cycle < firstCycle || *cycle > lastCycle) continue;
        if (periodId) {
          const std::int64_t* period = presentValue(row.values.periodId);
          if (period == nullptr || *period != *periodId) continue;
        }
        visit(row);
      }
    }
  }

 private:
  using Indices = std::vector<std::uint32_t>::const_iterator;
  static std::pair<Indices, Indices> deviceRange(const Batch& held, const std::string& did);

  std::deque<Batch> batches_;
};

}  // namespace velk
