/*
 * Counts the cycles and rows waiting since the last commit and tells the caller when to commit; it
 * commits nothing itself.
 */
#include "core/store/detail/commit_batching.h"

namespace velk {

bool CommitBatching::cycleAdded(std::size_t rows) {
  const int cyclesPerCommit = throwaway_ ? kThrowawayCycles : 1;
  rows_ += rows;
  // The cycle is counted before the comparison, so with a limit of 1 the first cycle is already
  // due.
  if (++cycles_ < cyclesPerCommit && rows_ < kThrowawayRows) return false;
  restart();
  return true;
}

void CommitBatching::restart() {
  cycles_ = 0;
  rows_ = 0;
}

}  // namespace velk
