#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

// Where this process's rows lie in the table, by cycle id and device, so that reads and updates
// by cycle go straight to their rows' ids instead of through an index the table would have to
// keep on every insert.
//
// What it answers are spans of ids that hold every row asked for, and perhaps others: the
// statements that use them keep their whole condition, so a span that holds more only costs a
// few more rows to look at. For the latest `exactBatches` batches each device's rows are known
// one by one (the smoothing, the positions and the events update those); for older batches, only
// where each cycle's rows start and end (an update that reaches back there, on a stream whose
// cycle ids repeat or wrap, looks at that cycle's rows). Memory stays bounded: spans below the
// reach are forgotten, and one entry per row is kept only for the latest batches.
//
// The ids of a batch must be ascending, as the table gives them; the rows of every batch must be
// added, in the order inserted, and none may be removed afterwards (a failed write that loses
// rows starts the record anew from the table, see MeasurementStore).
class RowLocator {
 public:
  using Span = std::pair<std::int64_t, std::int64_t>;  // first and last id, both included

  RowLocator(std::size_t exactBatches, std::size_t pairDepth);

  void clear();
  // A batch of rows went in under `ids` (the same order).
  void add(const std::vector<RowValues>& rows, const std::vector<std::int64_t>& ids);
  // One row the table holds, in ascending id order, when the record is rebuilt from the table:
  // each run of rows of one cycle id counts as a batch of its own.
  void addStored(std::int64_t id, std::optional<std::int64_t> cycleId,
                 const std::optional<std::string>& did, const std::optional<std::int64_t>& periodId,
                 const std::optional<std::string>& dida2a);
  void endStored();
  // Forgets the batches whose rows all lie below `fromId` (out of reach for good).
  void forgetBelow(std::int64_t fromId);

  // Ascending, disjoint spans holding every recorded row of `did` with a cycle id in
  // [firstCycle, lastCycle] and an id from `fromId` on; with `periodId`, of that period only.
  void spansOf(std::int64_t firstCycle, std::int64_t lastCycle, const std::string& did,
               std::optional<std::int64_t> periodId, std::int64_t fromId,
               std::vector<Span>& out) const;
  // The ids of the latest recorded rows of device `did` ranging with `dida2a`, newest first, at
  // most pairDepth of them.
  const std::deque<std::int64_t>* latestOfPair(const std::string& did,
                                               const std::string& dida2a) const;

 private:
  struct ExactKey {
    std::int64_t cycleId;
    std::uint32_t device;
    bool operator==(const ExactKey&) const = default;
  };
  struct ExactKeyHash {
    std::size_t operator()(const ExactKey& key) const {
      return std::hash<std::int64_t>()(key.cycleId * 1'000'003 + key.device);
    }
  };
  struct Entry {
    std::int64_t id;
    std::int64_t periodId;  // kNoPeriod when null
  };
  struct CycleSpan {
    std::int64_t first;
    std::int64_t last;
    std::uint64_t batch;
  };
  struct Batch {
    std::uint64_t sequence = 0;
    std::int64_t lastId = 0;
    std::vector<std::int64_t> cycles;  // each cycle id with a span in `cycles_`
    std::vector<ExactKey> keys;        // while its rows are known one by one
  };
  static constexpr std::int64_t kNoPeriod = -1;

  std::uint32_t deviceOf(const std::string& did);
  std::optional<std::uint32_t> knownDevice(const std::string& did) const;
  bool exact(std::uint64_t batch) const { return batch >= exactFrom_; }
  void beginBatch();
  void addRow(std::int64_t id, std::optional<std::int64_t> cycleId, const std::string* did,
              std::optional<std::int64_t> periodId, const std::string* dida2a, bool oneByOne);
  void endBatch();
  void leaveExact(Batch& batch);

  const std::size_t exactBatches_;
  const std::size_t pairDepth_;
  std::unordered_map<std::string, std::uint32_t> devices_;
  std::map<std::int64_t, std::vector<CycleSpan>> cycles_;
  std::unordered_map<ExactKey, std::vector<Entry>, ExactKeyHash> exactRows_;
  std::unordered_map<std::uint64_t, std::deque<std::int64_t>> pairs_;
  std::deque<Batch> batches_;
  std::uint64_t nextBatch_ = 0;
  std::uint64_t exactFrom_ = 0;  // the oldest batch still known row by row
  // Rebuilding: the run of one cycle id being read.
  std::optional<std::int64_t> storedCycle_;
  bool storedOpen_ = false;
};

}  // namespace velk
