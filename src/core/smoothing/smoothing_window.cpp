#include "core/smoothing/smoothing_window.h"

#include "core/smoothing/window_targets.h"

namespace velk {

const SmoothingWindow& SmoothingWindowCache::store(const std::string& did, std::int64_t lastCycle,
                                                   std::vector<MeasurementRow> rows) {
  Entry& entry = windows_[did];
  entry.lastCycle = lastCycle;
  entry.revision = revision(did);
  entry.rows = std::move(rows);
  derive(entry);
  return entry.window;
}

void SmoothingWindowCache::recordRawPosition(const std::string& did, std::int64_t cycle,
                                             std::int64_t period, std::int64_t xu, std::int64_t yu,
                                             std::int64_t zu) {
  auto it = windows_.find(did);
  if (it == windows_.end() || it->second.revision != revision(did)) return;
  bool changed = false;
  for (MeasurementRow& row : it->second.rows) {
    if (row.cycleId != cycle || row.periodId != period) continue;
    row.xu = xu;
    row.yu = yu;
    row.zu = zu;
    changed = true;
  }
  if (changed) derive(it->second);
}

void SmoothingWindowCache::derive(Entry& entry) {
  SmoothingWindow& window = entry.window;
  window.positioned = rowsWithRawPosition(entry.rows);
  window.cycles = distinctCycles(window.positioned);
  window.firstOfCycle.clear();
  for (const MeasurementRow& row : entry.rows) {
    if (window.firstRowOfCycle(row.cycleId) == nullptr) window.firstOfCycle.push_back(row);
  }
  window.empty = entry.rows.empty();
}

FitMemo::Inputs FitMemo::inputsOf(const std::vector<MeasurementRow>& rows, double startTime,
                                  const std::vector<double>& prevXy, std::int64_t target) {
  Inputs inputs;
  inputs.points.reserve(rows.size());
  for (const MeasurementRow& row : rows) {
    inputs.points.push_back(
        {row.cycleId, row.periodId.value_or(-1), row.xu.value_or(0), row.yu.value_or(0)});
  }
  inputs.startTime = startTime;
  inputs.prevXy = prevXy;
  inputs.target = target;
  return inputs;
}

const std::optional<SmoothedCycle>* FitMemo::find(const std::string& tag,
                                                  const Inputs& inputs) const {
  auto it = tags_.find(tag);
  if (it == tags_.end()) return nullptr;
  for (const auto& [known, result] : it->second.recent)
    if (known == inputs) return &result;
  return nullptr;
}

void FitMemo::remember(const std::string& tag, const Inputs& inputs,
                       std::optional<SmoothedCycle> result) {
  auto& recent = tags_[tag].recent;
  if (recent.size() == kFitsPerTag) recent.erase(recent.begin());
  recent.emplace_back(inputs, std::move(result));
}

bool FitMemo::wroteLast(const std::string& tag, const Inputs& inputs) const {
  auto it = tags_.find(tag);
  if (it == tags_.end()) return false;
  auto written = it->second.lastWrite.find(inputs.target);
  return written != it->second.lastWrite.end() && written->second == inputs;
}

void FitMemo::noteWritten(const std::string& tag, const Inputs& inputs) {
  auto& lastWrite = tags_[tag].lastWrite;
  // Only recent targets can be written again; forget the rest so the map stays small.
  std::erase_if(lastWrite, [&](const auto& entry) { return entry.first + 64 < inputs.target; });
  lastWrite[inputs.target] = inputs;
}

}  // namespace velk
