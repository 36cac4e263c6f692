/*
 * Holds the newest batches of rows in memory and finds them by id or by device. add copies the
 * rows, gives each its table id, notes the range of cycle ids and sorts an index by did, which
 * deviceRange later searches for forRowsOf. rowById relies on batches in id order and on ids
 * without gaps inside a batch.
 */
#include "core/store/detail/row_working_set.h"

#include <algorithm>
#include <numeric>

namespace velk {
namespace {

// A row without a did matches no device (did = ? is never true of NULL).
const std::string* didOf(const RowWorkingSet::Row& row) {
  return presentValue(row.values.did);
}

}  // namespace

void RowWorkingSet::add(const std::vector<RowValues>& rows, const std::vector<std::int64_t>& ids,
                        std::optional<std::int64_t> loopMicros) {
  // An empty batch must not be held: fromId and rowById read the first row of a batch unchecked.
  if (rows.empty()) return;
  Batch& held = batches_.emplace_back();
  held.loopMicros = loopMicros;
  held.rows.reserve(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    Row& row = held.rows.emplace_back();
    row.id = ids[k];
    row.values = rows[k];
    row.values.id = Value<std::int64_t>(ids[k]);
    if (const std::int64_t* cycle = presentValue(rows[k].cycleId)) {
      // Stays empty when no row has a cycle id, and forRowsOf then skips the batch.
      if (!held.firstCycle) {
        held.firstCycle = *cycle;
        held.lastCycle = *cycle;
      }
      held.firstCycle = std::min(*held.firstCycle, *cycle);
      held.lastCycle = std::max(held.lastCycle, *cycle);
    }
  }
  // The index is sorted, not the rows, because rowById needs them in id order.
  held.byDevice.resize(held.rows.size());
  std::iota(held.byDevice.begin(), held.byDevice.end(), 0U);
  // Rows without a did first; then by did; ids ascend within each (a stable sort of id order).
  std::stable_sort(held.byDevice.begin(), held.byDevice.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     const std::string* left = didOf(held.rows[a]);
                     const std::string* right = didOf(held.rows[b]);
                     if (right == nullptr) return false;
                     if (left == nullptr) return true;
                     return *left < *right;
                   });
}

RowWorkingSet::Row* RowWorkingSet::rowById(std::int64_t id) {
  if (batches_.empty() || id < batches_.front().rows.front().id ||
      id > batches_.back().rows.back().id)
    return nullptr;
  // Finds the first batch that starts after id. The one before it exists, since id is not below
  // the first id held.
  const auto after = std::upper_bound(
      batches_.begin(), batches_.end(), id,
      [](std::int64_t wanted, const Batch& held) { return wanted < held.rows.front().id; });
  Batch& held = *(after - 1);
  const std::int64_t offset = id - held.rows.front().id;
  // In a batch of ids 100 to 104, id 103 is at offset 3; an id between two batches gives an offset
  // past the end.
  if (held.lost || offset >= static_cast<std::int64_t>(held.rows.size())) return nullptr;
  return &held.rows[static_cast<std::size_t>(offset)];
}

std::pair<RowWorkingSet::Indices, RowWorkingSet::Indices> RowWorkingSet::deviceRange(
    const Batch& held, const std::string& did) {
  // A missing did counts as below every wanted one, matching the sort in add; halving needs the
  // same order. A did not in the batch gives an empty range.
  const auto below = [&](std::uint32_t index, const std::string& wanted) {
    const std::string* own = didOf(held.rows[index]);
    return own == nullptr || *own < wanted;
  };
  const auto above = [&](const std::string& wanted, std::uint32_t index) {
    const std::string* own = didOf(held.rows[index]);
    return own != nullptr && wanted < *own;
  };
  const auto first = std::lower_bound(held.byDevice.begin(), held.byDevice.end(), did, below);
  const auto last = std::upper_bound(first, held.byDevice.end(), did, above);
  return {first, last};
}

}  // namespace velk
