/*
 * Records batch by batch which ids the rows have, and answers with id spans that can hold a
 * device's rows in a range of cycles. A row with a cycle id widens that cycle's span for its batch
 * and, if it has a did, gets an entry of its own, which endBatch drops once the batch is no longer
 * among the latest exactBatches_. Sequence numbers tie spans, batches and the boundary exactFrom_
 * together. Rows come in through add, or through addStored calls closed by endStored.
 */
#include "core/store/detail/row_locator.h"

#include <algorithm>

namespace velk {

// Both limits are at least 1: with a pair depth of 0, addRow would drop each id it had just put
// in.
RowLocator::RowLocator(std::size_t exactBatches, std::size_t pairDepth)
    : exactBatches_(std::max<std::size_t>(exactBatches, 1)),
      pairDepth_(std::max<std::size_t>(pairDepth, 1)) {}

void RowLocator::clear() {
  devices_.clear();
  cycles_.clear();
  exactRows_.clear();
  pairs_.clear();
  batches_.clear();
  // Sequence numbers go on counting instead of starting again, so the boundary moves up to the
  // next one and the first new batch is exact.
  exactFrom_ = nextBatch_;
  storedCycle_.reset();
  storedOpen_ = false;
}

std::uint32_t RowLocator::deviceOf(const std::string& did) {
  // The new number is the map's size before the insertion: 0 for the first device, 1 for the
  // second. A known did keeps its number.
  const auto [it, fresh] = devices_.try_emplace(did, static_cast<std::uint32_t>(devices_.size()));
  return it->second;
}

// Looks up without numbering, so a query for an unknown device does not grow the map.
std::optional<std::uint32_t> RowLocator::knownDevice(const std::string& did) const {
  const auto it = devices_.find(did);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

void RowLocator::beginBatch() {
  Batch batch;
  batch.sequence = nextBatch_++;
  batches_.push_back(std::move(batch));
}

void RowLocator::addRow(std::int64_t id, std::optional<std::int64_t> cycleId,
                        const std::string* did, std::optional<std::int64_t> periodId,
                        const std::string* dida2a, bool oneByOne) {
  // Needs an open batch: beginBatch must have run before.
  Batch& batch = batches_.back();
  batch.lastId = std::max(batch.lastId, id);
  if (cycleId) {
    std::vector<CycleSpan>& spans = cycles_[*cycleId];
    // One span per cycle and batch: ids 10, 11 and 14 of a cycle give 10 to 14, even if 12 and 13
    // belong to another cycle.
    if (!spans.empty() && spans.back().batch == batch.sequence) {
      spans.back().first = std::min(spans.back().first, id);
      spans.back().last = std::max(spans.back().last, id);
    } else {
      spans.push_back(CycleSpan{id, id, batch.sequence});
      batch.cycles.push_back(*cycleId);
    }
    if (oneByOne && did != nullptr) {
      const ExactKey key{*cycleId, deviceOf(*did)};
      std::vector<Entry>& entries = exactRows_[key];
      // Only a direct repeat is left out, so a key may be listed twice in a batch; leaveExact then
      // finds nothing more to erase for it.
      if (batch.keys.empty() || !(batch.keys.back() == key)) batch.keys.push_back(key);
      entries.push_back(Entry{id, periodId.value_or(kNoPeriod)});
    }
  }
  if (did != nullptr && dida2a != nullptr) {
    // The pair has a direction: devices 3 and 5 give 3 in the upper half and 5 in the lower, 5 and
    // 3 another key. Rows without a cycle id count here too.
    const std::uint64_t pair = (std::uint64_t{deviceOf(*did)} << 32) | deviceOf(*dida2a);
    std::deque<std::int64_t>& latest = pairs_[pair];
    latest.push_front(id);
    if (latest.size() > pairDepth_) latest.pop_back();
  }
}

void RowLocator::endBatch() {
  // With exactBatches_ 2 and nextBatch_ 5, the boundary moves up to 3, which leaves batches 3 and
  // 4 exact.
  while (nextBatch_ - exactFrom_ > exactBatches_) {
    if (!batches_.empty() && exactFrom_ >= batches_.front().sequence) {
      // Batches are numbered without gaps, so the distance from the front's number is the index in
      // the deque.
      leaveExact(batches_[static_cast<std::size_t>(exactFrom_ - batches_.front().sequence)]);
    }
    ++exactFrom_;
  }
}

void RowLocator::leaveExact(Batch& batch) {
  for (const ExactKey& key : batch.keys) {
    const auto found = exactRows_.find(key);
    if (found == exactRows_.end()) continue;
    std::vector<Entry>& entries = found->second;
    // Older batches leave first, so this batch's rows are the first ones left.
    const auto end = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& entry) { return entry.id > batch.lastId; });
    entries.erase(entries.begin(), end);
    if (entries.empty()) exactRows_.erase(found);
  }
  batch.keys.clear();
  // clear() alone would keep the capacity, and the batch itself stays until forgetBelow removes
  // it.
  batch.keys.shrink_to_fit();
}

void RowLocator::add(const std::vector<RowValues>& rows, const std::vector<std::int64_t>& ids) {
  beginBatch();
  const std::size_t count = std::min(rows.size(), ids.size());
  for (std::size_t i = 0; i < count; ++i) {
    const RowValues& row = rows[i];
    const std::int64_t* cycle = presentValue(row.cycleId);
    const std::int64_t* period = presentValue(row.periodId);
    addRow(ids[i], cycle ? std::optional(*cycle) : std::nullopt, presentValue(row.did),
           period ? std::optional(*period) : std::nullopt, presentValue(row.dida2a), true);
  }
  endBatch();
}

void RowLocator::addStored(std::int64_t id, std::optional<std::int64_t> cycleId,
                           const std::optional<std::string>& did,
                           const std::optional<std::int64_t>& periodId,
                           const std::optional<std::string>& dida2a) {
  // storedOpen_ tells "no run yet" from a run of rows without a cycle id, as storedCycle_ is empty
  // in both. Cycles 7, 7, 8, 7 make three batches.
  if (!storedOpen_ || cycleId != storedCycle_) {
    if (storedOpen_) endBatch();
    beginBatch();
    storedOpen_ = true;
    storedCycle_ = cycleId;
  }
  addRow(id, cycleId, did ? &*did : nullptr, periodId, dida2a ? &*dida2a : nullptr, true);
}

void RowLocator::endStored() {
  // Closes the last run, which no change of cycle id has ended.
  if (storedOpen_) endBatch();
  storedOpen_ = false;
  storedCycle_.reset();
}

void RowLocator::forgetBelow(std::int64_t fromId) {
  // A batch that reaches fromId with its last row is kept whole, and spansOf cuts its spans.
  // devices_ and pairs_ are not trimmed, so latestOfPair can still give ids below fromId.
  while (!batches_.empty() && batches_.front().lastId < fromId) {
    Batch& batch = batches_.front();
    for (const std::int64_t cycle : batch.cycles) {
      const auto found = cycles_.find(cycle);
      if (found == cycles_.end()) continue;
      std::erase_if(found->second,
                    [&](const CycleSpan& span) { return span.batch == batch.sequence; });
      if (found->second.empty()) cycles_.erase(found);
    }
    if (exact(batch.sequence)) {
      leaveExact(batch);
      exactFrom_ = batch.sequence + 1;
    }
    batches_.pop_front();
  }
}

void RowLocator::spansOf(std::int64_t firstCycle, std::int64_t lastCycle, const std::string& did,
                         std::optional<std::int64_t> periodId, std::int64_t fromId,
                         std::vector<Span>& out) const {
  out.clear();
  if (firstCycle > lastCycle) return;
  // An unknown device has no rows in the exact batches, but older batches keep no device, so their
  // spans are still given.
  const std::optional<std::uint32_t> device = knownDevice(did);
  for (auto it = cycles_.lower_bound(firstCycle); it != cycles_.end() && it->first <= lastCycle;
       ++it) {
    for (const CycleSpan& span : it->second) {
      if (span.last < fromId) continue;
      const std::int64_t first = std::max(span.first, fromId);
      if (!exact(span.batch)) {
        out.emplace_back(first, span.last);
        continue;
      }
      if (!device) continue;
      const auto found = exactRows_.find(ExactKey{it->first, *device});
      if (found == exactRows_.end()) continue;
      const std::vector<Entry>& entries = found->second;
      // The entries of a key can come from several batches; starting at first and stopping at
      // span.last keeps to this span's batch.
      auto entry = std::lower_bound(entries.begin(), entries.end(), first,
                                    [](const Entry& e, std::int64_t id) { return e.id < id; });
      for (; entry != entries.end() && entry->id <= span.last; ++entry) {
        if (periodId && entry->periodId != *periodId) continue;
        out.emplace_back(entry->id, entry->id);
      }
    }
  }
  // Spans were gathered by cycle, so their ids may be out of order and overlap; merging needs them
  // sorted by first id.
  std::sort(out.begin(), out.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Touching spans join as well: 4-6, 7-7 and 9-9 become 4-7 and 9-9. kept never passes i, so
    // the vector can be rewritten in place.
    if (kept > 0 && out[i].first <= out[kept - 1].second + 1) {
      out[kept - 1].second = std::max(out[kept - 1].second, out[i].second);
    } else {
      out[kept++] = out[i];
    }
  }
  out.resize(kept);
}

const std::deque<std::int64_t>* RowLocator::latestOfPair(const std::string& did,
                                                         const std::string& dida2a) const {
  const std::optional<std::uint32_t> from = knownDevice(did);
  const std::optional<std::uint32_t> to = knownDevice(dida2a);
  if (!from || !to) return nullptr;
  const auto found = pairs_.find((std::uint64_t{*from} << 32) | *to);
  // The pointer leads into pairs_: later rows of the pair change the list, and clear() ends it.
  return found == pairs_.end() ? nullptr : &found->second;
}

}  // namespace velk
