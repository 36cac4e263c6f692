#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

// Which rows reads and updates by cycle id reach: the rows this process inserted and, among
// them, those of the latest `cyclesInReach` committed cycles (see MeasurementStore::reachFromId).
class CycleReach {
 public:
  explicit CycleReach(std::int64_t cyclesInReach) : cyclesInReach_(cyclesInReach) {}

  // This process's rows start at `firstId`.
  void startAt(std::int64_t firstId);
  // A committed cycle whose rows start at `firstId`: once more than cyclesInReach cycles were
  // committed, the oldest drops out of reach.
  void cycleCommitted(std::int64_t firstId);

  std::int64_t fromId() const { return fromId_; }
  std::int64_t firstIdOfThisProcess() const { return processFirstId_; }

 private:
  std::size_t cyclesInReach_;
  std::int64_t processFirstId_ = 1;
  std::deque<std::int64_t> recentCycleFirstIds_;
  std::int64_t fromId_ = 1;
};

// The cycle id of the first of `rows` that has one, if any: a cycle's rows all carry the same.
std::optional<std::int64_t> cycleIdOf(const std::vector<RowValues>& rows);

}  // namespace velk
