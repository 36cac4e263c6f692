#include "core/store/detail/window_cache.h"

#include <algorithm>

namespace velk {
namespace {

// What the known rows keep behind the window, and from how many rows they are trimmed.
constexpr std::int64_t kKnownCyclesBehind = 20;
constexpr std::size_t kKnownRowsKept = 1024;

}  // namespace

std::size_t WindowCache::followTag(const std::string& tagId) {
  ++changes_;
  auto [number, added] = numbers_.emplace(tagId, followed_.size());
  if (added) followed_.emplace_back();
  followed_[number->second] = Followed{};
  followed_[number->second].tagId = tagId;
  return number->second;
}

WindowCache::Followed* WindowCache::find(const std::string& tagId) {
  auto it = numbers_.find(tagId);
  return it == numbers_.end() ? nullptr : &followed_[it->second];
}

bool WindowCache::windowKept(std::size_t tag, std::int64_t lastCycle, TableState table) const {
  if (reachSeen_ != table.reachFromId) return false;
  return tag < followed_.size() && followed_[tag].validFor(lastCycle);
}

const std::vector<WindowRow>& WindowCache::windowRows(std::size_t number, std::int64_t lastCycle,
                                                      TableState table, const ReadFrom& read,
                                                      std::uint64_t& version) {
  if (reachSeen_ != table.reachFromId) {
    // The oldest cycle left the table's reach: a kept window may hold its rows.
    reachSeen_ = table.reachFromId;
    for (Followed& each : followed_) ++each.revision;
  }
  Followed& tag = followed_.at(number);
  if (!tag.validFor(lastCycle)) {
    if (table.failures != failuresSeen_) {
      // The table may not hold what the windows were told: every window is read again.
      failuresSeen_ = table.failures;
      for (Followed& each : followed_) each.forget();
    }
    if (!tag.knownFrom || firstCycleOfWindow(lastCycle) < *tag.knownFrom) {
      const std::int64_t first = firstCycleOfWindow(lastCycle);
      read(first, tag.tagId, scratch_);
      tag.known.assign(scratch_.begin(), scratch_.end());
      tag.knownFrom = first;
    }
    cutWindow(tag, lastCycle, table.reachFromId);
    tag.rows.swap(scratch_);
    tag.lastCycle = lastCycle;
    tag.readRevision = tag.revision;
    tag.read = true;
    tag.version = ++nextVersion_;
  }
  version = tag.version;
  return tag.rows;
}

void WindowCache::cutWindow(Followed& tag, std::int64_t lastCycle, std::int64_t reachFromId) {
  scratch_.clear();
  const std::int64_t first = firstCycleOfWindow(lastCycle);
  for (const WindowRow& row : tag.known)
    if (row.cycleId >= first && row.cycleId <= lastCycle && row.id >= reachFromId)
      scratch_.push_back(row);
  // Rows far behind the window are let go, so that a long run keeps a few cycles of rows only.
  // The cycle counter may still step back a little: the rows just behind are kept.
  if (tag.known.size() > kKnownRowsKept && first > *tag.knownFrom &&
      first - *tag.knownFrom > kKnownCyclesBehind) {
    const std::int64_t from = first - kKnownCyclesBehind;
    std::erase_if(tag.known, [&](const WindowRow& row) { return row.cycleId < from; });
    tag.knownFrom = from;
  }
}

void WindowCache::rowsInserted(const std::vector<RowValues>& rows,
                               const std::vector<std::int64_t>& ids) {
  ++changes_;
  // Only followed tags have windows; a tag followed later reads its first window afresh.
  const std::string* previous = nullptr;
  Followed* tag = nullptr;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const RowValues& row = rows[r];
    const std::string* did = presentValue(row.did);
    if (did == nullptr) continue;
    if (previous == nullptr || *previous != *did) {
      previous = did;
      tag = find(*did);
      if (tag != nullptr) ++tag->revision;
    }
    if (tag == nullptr) continue;
    // A row that brings its own id may land anywhere in id order: read the window again.
    const std::int64_t* cycle = presentValue(row.cycleId);
    if (row.id || cycle == nullptr || r >= ids.size()) {
      tag->forget();
      continue;
    }
    WindowRow known;
    known.cycleId = *cycle;
    if (row.periodId) known.periodId = *row.periodId;
    if (row.xu) known.xu = *row.xu;
    if (row.yu) known.yu = *row.yu;
    known.id = ids[r];
    if (tag->knownFrom) tag->known.push_back(known);
  }
}

void WindowCache::rowsNotStored() {
  ++changes_;
  for (Followed& tag : followed_) {
    tag.forget();
    ++tag.revision;
  }
}

void WindowCache::rawPositionStored(const std::string& tagId, std::int64_t cycle,
                                    std::int64_t period, std::int64_t xu, std::int64_t yu) {
  ++changes_;
  Followed* tag = find(tagId);
  if (tag == nullptr) return;
  // The table's update sets every row of that cycle and period.
  for (WindowRow& row : tag->known) {
    if (row.cycleId != cycle || row.periodId != period) continue;
    row.xu = xu;
    row.yu = yu;
  }
  if (!tag->read || tag->readRevision != tag->revision) return;
  bool changed = false;
  for (WindowRow& row : tag->rows) {
    if (row.cycleId != cycle || row.periodId != period) continue;
    row.xu = xu;
    row.yu = yu;
    changed = true;
  }
  if (changed) tag->version = ++nextVersion_;
}

void WindowCache::rawPositionLost(const std::string& tagId) {
  ++changes_;
  if (Followed* tag = find(tagId)) ++tag->revision;
}

}  // namespace velk

namespace velk {

std::uint64_t WindowCache::revision(TableState table) {
  if (table.reachFromId != revisedFor_.reachFromId || table.failures != revisedFor_.failures) {
    revisedFor_ = table;
    ++changes_;
  }
  return changes_;
}

}  // namespace velk
