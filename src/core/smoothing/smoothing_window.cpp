#include "core/smoothing/smoothing_window.h"

#include <algorithm>

#include "core/model/period_time.h"

namespace velk {
namespace {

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

const SmoothingWindow& DerivedWindow::derive(const std::vector<WindowRow>& rows,
                                             std::uint64_t version, std::uint64_t& nextContent) {
  if (version_ == version) return window_;
  version_ = version;
  std::swap(scratch_, window_);  // scratch_ now holds the previous window
  SmoothingWindow& window = window_;
  window.positioned.clear();
  window.points.clear();
  window.pointIds.clear();
  window.cycles.clear();
  window.firstOfCycle.clear();
  window.firstPositionedOfCycle.clear();
  for (const WindowRow& row : rows) {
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
  return window_;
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
