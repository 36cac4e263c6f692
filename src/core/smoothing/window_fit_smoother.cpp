#include "core/smoothing/window_fit_smoother.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/smoothing/window_targets.h"

namespace velk {
namespace {

constexpr std::int64_t kMaxCyclesBehind = 5;
constexpr std::size_t kMinCyclesAround = 3;

}  // namespace

WindowFitSmoother::WindowFitSmoother(MeasurementStore& store, DiagnosticOutput& diagnostics,
                                     CycleWritten onCycleWritten)
    : store_(store), diagnostics_(diagnostics), onCycleWritten_(std::move(onCycleWritten)) {}

void WindowFitSmoother::onRowsInserted(const std::vector<RowValues>& rows) {
  for (const RowValues& row : rows) {
    if (row.did && *row.did) windows_.touch(**row.did);
  }
}

void WindowFitSmoother::onRawPositionAccepted(const std::string& tagId, std::int64_t cycleId) {
  if (TagTrack* track = tracks_.find(tagId)) {
    track->lastRawCycle = cycleId;
    return;
  }
  TagTrack created;
  created.lastRawCycle = cycleId;
  tracks_.set(tagId, std::move(created));
}

void WindowFitSmoother::onRawPositionStored(const StoredRawPosition& position) {
  // The table skips the origin, and so does the window.
  if (!(position.xu == 0 && position.yu == 0)) {
    windows_.recordRawPosition(position.tagId, position.cycleId, position.periodId, position.xu,
                               position.yu, position.zu);
  }
  lastSolvedCycle_ = position.cycleId;
}

void WindowFitSmoother::onRawPositionLost(const std::string& tagId) {
  windows_.touch(tagId);
}

void WindowFitSmoother::smooth() {
  runPass(false);
}

void WindowFitSmoother::catchUp() {
  runPass(true);
}

std::vector<TrackSnapshot> WindowFitSmoother::tracks() const {
  std::vector<TrackSnapshot> result;
  result.reserve(tracks_.size());
  for (const auto& [tagId, track] : tracks_) {
    result.push_back(
        TrackSnapshot{tagId, track.lastRawCycle, track.lastSmoothedCycle, track.lastSmoothed});
  }
  return result;
}

void WindowFitSmoother::runPass(bool catchUp) {
  std::vector<std::string> tags;
  tags.reserve(tracks_.size());
  for (const auto& [tagId, track] : tracks_) tags.push_back(tagId);

  for (const std::string& tag : tags) {
    const std::int64_t last = lastSolvedCycle_;
    TagTrack* state = tracks_.find(tag);
    if (state == nullptr) continue;
    if (last - state->lastSmoothedCycle < 0) {  // the cycle counter has gone back
      state->lastSmoothedCycle = 0;
      state->lastSmoothed.clear();
    }

    const SmoothingWindow* window = windows_.find(tag, last);
    if (window == nullptr) {
      try {
        window = &windows_.store(tag, last, store_.windowRows(last, tag));
      } catch (const std::exception& error) {
        diagnostics_.writeLine("smoothing window not read for " + tag + ": " + error.what());
        continue;
      }
    }
    const std::vector<MeasurementRow>& positioned = window->positioned;
    const std::vector<std::int64_t>& cycles = window->cycles;

    if (state->lastSmoothedCycle == 0) {
      const std::optional<std::int64_t> target = initialTarget(cycles);
      if (!target) continue;
      const MeasurementRow* first = firstRowOfCycle(positioned, *target);
      fitAndWrite(positioned, tag, *target, periodTime(*first, positioned.front().cycleId));
      continue;
    }

    if (state->lastRawCycle - state->lastSmoothedCycle > kMaxCyclesBehind) {
      state->lastSmoothedCycle = last;
      continue;
    }
    const std::int64_t target = state->lastSmoothedCycle + 1;
    const MeasurementRow* first = window->firstRowOfCycle(target);
    if (first == nullptr) state->lastSmoothedCycle += 1;  // no rows of that cycle: step over it
    const CyclesAround around = countCyclesAround(cycles, target);
    const bool enough =
        around.before >= kMinCyclesAround && (catchUp || around.after >= kMinCyclesAround);
    if (first != nullptr && enough) {
      fitAndWrite(positioned, tag, target, periodTime(*first, positioned.front().cycleId));
    } else if (!catchUp) {
      state->misses += 1;
    }
    if (!catchUp && state->misses > 1) runPass(true);
  }
}

void WindowFitSmoother::fitAndWrite(const std::vector<MeasurementRow>& rows,
                                    const std::string& tagId, std::int64_t targetCycle,
                                    double startTime) {
  diagnostics_.writeLine("FIL_X length = " + std::to_string(rows.size()));
  TagTrack* state = tracks_.find(tagId);
  if (state == nullptr) return;
  const FitMemo::Inputs inputs =
      FitMemo::inputsOf(rows, startTime, state->lastSmoothed, targetCycle);
  std::optional<SmoothedCycle> fit;
  if (const std::optional<SmoothedCycle>* known = fitMemo_.find(tagId, inputs)) {
    fit = *known;
  } else {
    fit = fitCycle(rows, startTime, state->lastSmoothed);
    fitMemo_.remember(tagId, inputs, fit);
  }
  if (!fit) return;
  state->lastSmoothed = {fit->xs.back(), fit->ys.back()};
  state->lastSmoothedCycle = targetCycle;
  if (fitMemo_.wroteLast(tagId, inputs)) return;  // the rows already hold this fit
  try {
    store_.writeSmoothedPositions(targetCycle, tagId,
                                  std::vector<double>(fit->xs.begin(), fit->xs.end()),
                                  std::vector<double>(fit->ys.begin(), fit->ys.end()));
    fitMemo_.noteWritten(tagId, inputs);
  } catch (const std::exception& error) {
    diagnostics_.writeLine("smoothed track not stored for " + tagId + ": " + error.what());
    return;
  }
  if (onCycleWritten_) onCycleWritten_(tagId, targetCycle, *fit);
}

}  // namespace velk
