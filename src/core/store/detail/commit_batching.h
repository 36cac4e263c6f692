#pragma once

#include <cstddef>

namespace velk {

// When the cycles inserted so far are committed: each cycle at once (its own commit), or, for a
// session nobody reads after a crash, every kThrowawayCycles cycles or kThrowawayRows rows.
class CommitBatching {
 public:
  // Each commit writes every page the cycles touched, and the same pages are touched cycle after
  // cycle.
  static constexpr int kThrowawayCycles = 64;
  // ... or fewer, once this many rows wait: more than its page cache holds would be written twice.
  static constexpr std::size_t kThrowawayRows = 8192;

  explicit CommitBatching(bool throwaway) : throwaway_(throwaway) {}

  bool throwaway() const { return throwaway_; }
  // A cycle of `rows` rows joined the open transaction: true when the transaction is due to be
  // committed now (the count starts again).
  bool cycleAdded(std::size_t rows);
  // The transaction was committed some other way (a flush): the count starts again.
  void restart();

 private:
  bool throwaway_;
  int cycles_ = 0;
  std::size_t rows_ = 0;
};

}  // namespace velk
