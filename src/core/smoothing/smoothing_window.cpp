#include "core/smoothing/smoothing_window.h"

#include <algorithm>

#include "core/smoothing/period_time.h"

namespace velk {
namespace {

// What the known rows keep behind the window, and from how many rows they are trimmed.
constexpr std::int64_t kKnownCyclesBehind = 20;
constexpr std::size_t kKnownRowsKept = 1024;

void addStart(std::vector<CycleStart>& starts, const WindowRow& row) {
  for (const CycleStart& start : starts)
    if (start.cycleId == row.cycleId) return;
  starts.push_back(CycleStart{row.cycleId, row.periodId});
}

}  // namespace

const CycleStart* SmoothingWindow::find(const std::vector<CycleStart>& starts, std::int64_t cycle) {
  for (const CycleStart& start : starts)
    if (start.cycleId == cycle) return &start;
  return nullptr;
}

double SmoothingWindow::timeOf(const CycleStart& start) const {
  // The same integer arithmetic as periodTime.
  const std::int64_t base = positioned.front().cycleId;
  const std::int64_t t =
      (start.cycleId - base) * kCycleTimeUnits + start.periodId.value_or(0) * kPeriodTimeUnits;
  return static_cast<double>(t);
}

const SmoothingWindow& TagWindow::take(std::int64_t lastCycle, std::vector<WindowRow>& rows,
                                       std::uint64_t& nextContent) {
  rows_.swap(rows);
  lastCycle_ = lastCycle;
  readRevision_ = revision_;
  read_ = true;
  derive(nextContent);
  return window_;
}

bool TagWindow::knowsWindow(std::int64_t lastCycle) const {
  return knownFrom_ && firstCycleOfWindow(lastCycle) >= *knownFrom_;
}

void TagWindow::cutWindow(std::int64_t lastCycle, std::int64_t reachFromId,
                          std::vector<WindowRow>& out) {
  out.clear();
  const std::int64_t first = firstCycleOfWindow(lastCycle);
  for (const WindowRow& row : known_)
    if (row.cycleId >= first && row.cycleId <= lastCycle && row.id >= reachFromId)
      out.push_back(row);
  // Rows far behind the window are let go, so that a long run keeps a few cycles of rows only.
  // The cycle counter may still step back a little: the rows just behind are kept.
  if (known_.size() > kKnownRowsKept && first > *knownFrom_ &&
      first - *knownFrom_ > kKnownCyclesBehind) {
    const std::int64_t from = first - kKnownCyclesBehind;
    std::erase_if(known_, [&](const WindowRow& row) { return row.cycleId < from; });
    knownFrom_ = from;
  }
}

void TagWindow::know(std::int64_t firstCycle, const std::vector<WindowRow>& rows) {
  known_.assign(rows.begin(), rows.end());
  knownFrom_ = firstCycle;
}

void TagWindow::rowInserted(const WindowRow& row) {
  if (knownFrom_) known_.push_back(row);
}

void TagWindow::forget() {
  knownFrom_.reset();
  known_.clear();
}

void TagWindow::recordRawPosition(std::int64_t cycle, std::int64_t period, std::int64_t xu,
                                  std::int64_t yu, std::uint64_t& nextContent) {
  // The table's update sets every row of that cycle and period.
  for (WindowRow& row : known_) {
    if (row.cycleId != cycle || row.periodId != period) continue;
    row.xu = xu;
    row.yu = yu;
  }
  if (!read_ || readRevision_ != revision_) return;
  bool changed = false;
  for (WindowRow& row : rows_) {
    if (row.cycleId != cycle || row.periodId != period) continue;
    row.xu = xu;
    row.yu = yu;
    changed = true;
  }
  if (changed) derive(nextContent);
}

void TagWindow::derive(std::uint64_t& nextContent) {
  std::swap(scratch_, window_);  // scratch_ now holds the previous window
  SmoothingWindow& window = window_;
  window.positioned.clear();
  window.points.clear();
  window.pointIds.clear();
  window.cycles.clear();
  window.firstOfCycle.clear();
  window.firstPositionedOfCycle.clear();
  for (const WindowRow& row : rows_) {
    addStart(window.firstOfCycle, row);
    if (!row.xu) continue;
    window.positioned.push_back(row);
    addStart(window.firstPositionedOfCycle, row);
    if (std::find(window.cycles.begin(), window.cycles.end(), row.cycleId) == window.cycles.end())
      window.cycles.push_back(row.cycleId);
  }
  if (!window.positioned.empty()) {
    // The fit's time axis starts at the cycle of the first positioned row.
    const std::int64_t base = window.positioned.front().cycleId;
    for (const WindowRow& row : window.positioned) {
      if (!row.yu || !row.periodId) continue;
      const std::int64_t t =
          (row.cycleId - base) * kCycleTimeUnits + *row.periodId * kPeriodTimeUnits;
      window.points.push_back(RawPoint{static_cast<double>(t), static_cast<double>(*row.xu),
                                       static_cast<double>(*row.yu)});
      window.pointIds.push_back(WindowPointId{row.cycleId, *row.periodId, *row.xu, *row.yu});
    }
  }
  const bool same = scratch_.content != 0 && window.positioned == scratch_.positioned &&
                    window.firstOfCycle == scratch_.firstOfCycle;
  window.content = same ? scratch_.content : ++nextContent;
}

const std::optional<SmoothedCycle>* FitMemo::find(const FitKey& key) const {
  // The latest fits are asked for most: the passes visit an unchanged window again and again,
  // going round the same few fits. Newest first; each key is kept once, so the order of the
  // search never changes what it finds.
  for (std::size_t back = 1; back <= kept_; ++back) {
    const auto& entry = recent_[(next_ + kFitsKept - back) % kFitsKept];
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

const std::optional<SmoothedCycle>& FitMemo::remember(const FitKey& key,
                                                      std::optional<SmoothedCycle> result) {
  auto& slot = recent_[next_];
  slot = {key, std::move(result)};
  next_ = (next_ + 1) % kFitsKept;
  kept_ = std::max(kept_, next_ == 0 ? kFitsKept : next_);
  return slot.second;
}

bool FitMemo::wroteLast(std::int64_t target, const FitKey& key) const {
  const WrittenFit& written = lastWrite_[slotOf(target)];
  return written.used && written.target == target && written.key == key;
}

void FitMemo::noteWritten(std::int64_t target, const FitKey& key) {
  // Only recent targets are written again; an older one that shares a slot is forgotten, and at
  // worst written once more.
  lastWrite_[slotOf(target)] = WrittenFit{true, target, key};
}

std::size_t FitMemo::slotOf(std::int64_t target) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(target) % kWritesKept);
}

}  // namespace velk
