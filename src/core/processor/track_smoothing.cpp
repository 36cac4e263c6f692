/*
 * Smooths tag tracks one cycle at a time and stores the results. A tag's prev_cycle marks how far
 * its track has got, and prev_xy holds the end point of the last fit. runSmoothingPass picks the
 * next target cycle from a cached or freshly read window of rows; polySmooth fits it, advances the
 * track and writes the points. After the initial fit, the normal pass wants cycles on both sides
 * of the target, the catch-up pass only before it.
 */
#include <exception>
#include <string>
#include <vector>

#include "core/processor/smoothing_window.h"
#include "core/processor/tlv_processor.h"
#include "core/smoothing/cycle_fit.h"
#include "core/smoothing/window_targets.h"

namespace velk {
namespace {

constexpr std::int64_t kMaxCyclesBehind = 5;
constexpr std::size_t kMinCyclesAround = 3;

}  // namespace

void TLVProcessor::smoothTagData() {
  runSmoothingPass(false);
}

void TLVProcessor::smoothTagData_miss() {
  runSmoothingPass(true);
}

// The smoothing pass (catchUp false) and the catch-up pass (catchUp true) differ only in what a
// steady-state visit needs before it fits, and in what it does when it cannot.
void TLVProcessor::runSmoothingPass(bool catchUp) {
  std::vector<std::string> tags;
  tags.reserve(tagTracks.size());
  for (const auto& [tagId, track] : tagTracks) tags.push_back(tagId);

  for (const std::string& tag : tags) {
    const std::int64_t last = lastSolvedCycleId;
    TagTrack* state = tagTracks.find(tag);
    if (state == nullptr) continue;
    // A prev_cycle of 900 against a last solved cycle of 12 is reset to 0, which sends the tag
    // through the initial fit below.
    if (last - state->prev_cycle < 0) {  // the cycle counter has gone back
      state->prev_cycle = 0;
      state->prev_xy.clear();
    }

    const SmoothingWindow* window = smoothingWindows_.find(tag, last);
    if (window == nullptr) {
      try {
        window = &smoothingWindows_.store(tag, last, database.get16Rows2(last, tag));
      } catch (const std::exception& error) {
        diagnostics_.writeLine("smoothing window not read for " + tag + ": " + error.what());
        continue;
      }
    }
    const std::vector<TofData>& positioned = window->positioned;
    const std::vector<std::int64_t>& cycles = window->cycles;

    if (state->prev_cycle == 0) {
      const std::optional<std::int64_t> target = initialTarget(cycles);
      if (!target) continue;
      const TofData* first = firstRowOfCycle(positioned, *target);
      polySmooth(positioned, tag, *target, periodTime(*first, positioned.front().cycleId));
      continue;
    }

    // With cycleID 50 and prev_cycle 44, the gap of 6 skips straight to the last solved cycle; a
    // gap of 5 is still worked off cycle by cycle.
    if (state->cycleID - state->prev_cycle > kMaxCyclesBehind) {
      state->prev_cycle = last;
      continue;
    }
    const std::int64_t target = state->prev_cycle + 1;
    const TofData* first = window->firstRowOfCycle(target);
    if (first == nullptr) state->prev_cycle += 1;  // no rows of that cycle: step over it
    const CyclesAround around = countCyclesAround(cycles, target);
    const bool enough =
        around.before >= kMinCyclesAround && (catchUp || around.after >= kMinCyclesAround);
    // Having enough cycles also means that positioned is not empty, so front() can be read.
    if (first != nullptr && enough) {
      polySmooth(positioned, tag, target, periodTime(*first, positioned.front().cycleId));
    } else if (!catchUp) {
      state->smooth_miss += 1;
    }
    // Catches up all tracked tags, not just this one; a pass with catchUp true cannot start
    // another.
    if (!catchUp && state->smooth_miss > 1) smoothTagData_miss();
  }
}

void TLVProcessor::polySmooth(const std::vector<TofData>& rows, const std::string& tagId,
                              std::int64_t targetCycle, double startTime) {
  diagnostics_.writeLine("FIL_X length = " + std::to_string(rows.size()));
  TagTrack* state = tagTracks.find(tagId);
  if (state == nullptr) return;
  const FitMemo::Inputs inputs = FitMemo::inputsOf(rows, startTime, state->prev_xy, targetCycle);
  std::optional<SmoothedCycle> fit;
  // A null pointer means these inputs are not remembered; an empty optional behind it means they
  // were fitted without a result, which is not tried again.
  if (const std::optional<SmoothedCycle>* known = fitMemo_.find(tagId, inputs)) {
    fit = *known;
  } else {
    fit = fitCycle(rows, startTime, state->prev_xy);
    fitMemo_.remember(tagId, inputs, fit);
  }
  if (!fit) return;
  // The inputs were taken above, before prev_xy changes, because they describe the state this fit
  // started from.
  state->prev_xy = {fit->xs.back(), fit->ys.back()};
  state->prev_cycle = targetCycle;
  if (fitMemo_.wroteLast(tagId, inputs)) return;  // the rows already hold this fit
  try {
    database.updateXYSpeedEstimation(targetCycle, tagId,
                                     std::vector<double>(fit->xs.begin(), fit->xs.end()),
                                     std::vector<double>(fit->ys.begin(), fit->ys.end()));
    fitMemo_.noteWritten(tagId, inputs);
  } catch (const std::exception& error) {
    diagnostics_.writeLine("smoothed track not stored for " + tagId + ": " + error.what());
  }
}

}  // namespace velk
