#include "core/smoothing/window_fit_smoother.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/smoothing/window_targets.h"

namespace velk {
namespace {

// The largest gap between a tag's latest raw cycle and its last smoothed one that is still worked
// off in single steps. With raw cycle 20, a tag smoothed up to 15 goes on to 16, while one
// smoothed up to 14 gives up the gap and jumps to the last solved cycle.
constexpr std::int64_t kMaxCyclesBehind = 5;
constexpr std::size_t kMinCyclesAround = 3;

}  // namespace

WindowFitSmoother::WindowFitSmoother(SmoothingWindowSource& windows, SmoothedTrackWriter& track,
                                     DiagnosticOutput& diagnostics, CycleWritten onCycleWritten)
    : windows_(windows),
      track_(track),
      diagnostics_(diagnostics),
      onCycleWritten_(std::move(onCycleWritten)) {}

WindowFitSmoother::TagTrack* WindowFitSmoother::find(const std::string& tagId) {
  auto it = trackIndex_.find(tagId);
  return it == trackIndex_.end() ? nullptr : &tracks_[it->second];
}

void WindowFitSmoother::onRawPositionAccepted(const std::string& tagId, std::int64_t cycleId) {
  if (TagTrack* track = find(tagId)) {
    track->lastRawCycle = cycleId;
    return;
  }
  // The size before the append is the index the new track gets.
  trackIndex_.emplace(tagId, tracks_.size());
  TagTrack& created = tracks_.emplace_back();
  created.tagId = tagId;
  created.followed = windows_.followTag(tagId);
  created.lastRawCycle = cycleId;
}

void WindowFitSmoother::onRawPositionStored(const StoredRawPosition& position) {
  // The window source has taken the position into the tag's rows already.
  lastSolvedCycle_ = position.cycleId;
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
  for (const TagTrack& track : tracks_) {
    std::vector<double> smoothed;
    if (track.lastSmoothed) smoothed = {(*track.lastSmoothed)[0], (*track.lastSmoothed)[1]};
    result.push_back(TrackSnapshot{track.tagId, track.lastRawCycle, track.lastSmoothedCycle,
                                   std::move(smoothed)});
  }
  return result;
}

const SmoothingWindow* WindowFitSmoother::windowOf(TagTrack& track, std::int64_t last) {
  WindowRowsView rows;
  try {
    rows = windows_.windowRowsOf(track.followed, last);
  } catch (const std::exception& error) {
    track.keptFor.reset();
    diagnostics_.writeLine("smoothing window not read for " + track.tagId + ": " + error.what());
    spoke_ = true;
    return nullptr;
  }
  track.keptFor = std::pair{passRevision_, last};
  return &track.window.derive(*rows.rows, rows.version, nextContent_);
}

void WindowFitSmoother::runPass(bool catchUp) {
  // The windows may change before the next pass: when the outermost pass ends, however it ends,
  // every tag's state is made whole.
  struct Depth {
    WindowFitSmoother& smoother;
    const bool outermost = smoother.passDepth_++ == 0;
    ~Depth() {
      --smoother.passDepth_;
      if (outermost)
        for (TagTrack& state : smoother.tracks_) smoother.settle(state);
    }
  } depth{*this};
  // Nothing a window is cut from changes during a pass but the failures of its writes, which
  // leave a kept window kept.
  passRevision_ = windows_.windowsRevision();
  if (catchUp) ++catchUpPasses_;
  // Tags are only ever added between passes; a pass visits those there were when it started.
  const std::size_t count = tracks_.size();
  for (std::size_t i = 0; i < count; ++i) {
    TagTrack& state = tracks_[i];
    if (catchUp) {
      // A tag going round is left out; settle() makes up for its visits.
      if (!state.round.goingRound()) catchUpVisit(state);
      continue;
    }
    settle(state, /*keepRound=*/true);
    const VisitDone done = visitOnce(state, false);
    rejoinRound(state, done);
    if (done.reachedMissCheck && state.misses > 1) runPass(true);
  }
}

VisitKey WindowFitSmoother::keyOf(const TagTrack& state, bool catchUp,
                                  std::uint64_t content) const {
  return VisitKey{catchUp,
                  lastSolvedCycle_,
                  content,
                  state.lastSmoothedCycle,
                  state.lastRawCycle,
                  state.lastSmoothed.has_value(),
                  state.lastSmoothed ? (*state.lastSmoothed)[0] : 0.0,
                  state.lastSmoothed ? (*state.lastSmoothed)[1] : 0.0};
}

WindowFitSmoother::VisitDone WindowFitSmoother::visitOnce(TagTrack& state, bool catchUp) {
  VisitDone done;
  wrote_ = false;
  spoke_ = false;
  // A visit that starts from where one that wrote nothing started ends where it ended: it is
  // not made again. Only when its window is the kept one (reading it would change nothing) and
  // no trace line is wanted (each visit writes one).
  const SmoothingWindow* kept = nullptr;
  if (!diagnostics_.traces()) {
    if (state.keptFor == std::pair{passRevision_, lastSolvedCycle_}) {
      kept = &state.window.window();  // what asking the source again would give
    } else if (windows_.windowKept(state.followed, lastSolvedCycle_)) {
      kept = windowOf(state, lastSolvedCycle_);  // reads nothing
    }
  }
  if (kept != nullptr) done.key = keyOf(state, catchUp, kept->content);
  if (const VisitOutcome* known = done.key ? state.visits.find(*done.key) : nullptr) {
    state.lastSmoothedCycle = known->lastSmoothedCycle;
    state.lastSmoothed = known->lastSmoothed;
    state.misses += known->missesAdded;
    done.reachedMissCheck = known->reachedMissCheck;
    return done;
  }
  const std::int64_t missesBefore = state.misses;
  done.reachedMissCheck = visit(state, catchUp);
  if (wrote_) {
    state.visits.clear();
  } else if (done.key) {
    state.visits.remember(*done.key,
                          VisitOutcome{state.lastSmoothedCycle, state.lastSmoothed,
                                       state.misses - missesBefore, done.reachedMissCheck});
  }
  return done;
}

void WindowFitSmoother::catchUpVisit(TagTrack& state) {
  const VisitDone done = visitOnce(state, true);
  // Only visits that wrote nothing (no row, no line) from a kept window go round; a catch-up
  // visit adds no miss and asks for no pass.
  if (!done.key || wrote_ || spoke_ ||
      state.keptFor != std::pair{passRevision_, lastSolvedCycle_}) {
    state.round.forget();
    return;
  }
  const VisitKey next = keyOf(state, true, state.window.window().content);
  if (state.round.follow(*done.key, {state.lastSmoothedCycle, state.lastSmoothed}, next)) {
    state.round.goRound(catchUpPasses_);
    state.roundContent = next.content;
  }
}

void WindowFitSmoother::settle(TagTrack& state, bool keepRound) {
  if (state.round.goingRound()) {
    if (const CatchUpRound::State* after = state.round.stateAfter(catchUpPasses_)) {
      state.lastSmoothedCycle = after->lastSmoothedCycle;
      state.lastSmoothed = after->lastSmoothed;
    }
  }
  if (keepRound) {
    state.round.pause();
  } else {
    state.round.forget();
  }
}

void WindowFitSmoother::rejoinRound(TagTrack& state, const VisitDone& steady) {
  // A steady-state visit that wrote nothing, from the window the round was found on, mostly
  // leaves the tag in one of the round's states: its catch-up visits go on round from there.
  if (!steady.key || wrote_ || spoke_ || !state.roundContent ||
      *state.roundContent != steady.key->content ||
      state.keptFor != std::pair{passRevision_, lastSolvedCycle_}) {
    state.round.forget();
    return;
  }
  state.round.rejoin({state.lastSmoothedCycle, state.lastSmoothed}, catchUpPasses_);
}

bool WindowFitSmoother::visit(TagTrack& state, bool catchUp) {
  const std::int64_t last = lastSolvedCycle_;
  if (last - state.lastSmoothedCycle < 0) {  // the cycle counter has gone back
    state.lastSmoothedCycle = 0;
    state.lastSmoothed.reset();
  }

  const SmoothingWindow* window = windowOf(state, last);
  if (window == nullptr) return false;

  // A first fit is never counted as a miss. If it yields nothing, lastSmoothedCycle stays 0 and
  // the next visit tries again.
  if (state.lastSmoothedCycle == 0) {
    const std::optional<std::int64_t> target = initialTarget(window->cycles);
    if (!target) return false;
    // A cycle of `cycles` has a positioned row.
    fitAndWrite(state, *window, *target, window->timeOf(*window->firstPositionedRowOf(*target)));
    return false;
  }

  if (state.lastRawCycle - state.lastSmoothedCycle > kMaxCyclesBehind) {
    state.lastSmoothedCycle = last;
    return false;
  }
  const std::int64_t target = state.lastSmoothedCycle + 1;
  const CycleStart* first = window->firstRowOf(target);
  // With last and lastSmoothedCycle both 20, the target is 21. If the window has no row of it the
  // state steps to 21, and a further visit with last still 20 finds 20 - 21 below zero and starts
  // again from initialTarget.
  if (first == nullptr) state.lastSmoothedCycle += 1;  // no rows of that cycle: step over it
  const CyclesAround around = countCyclesAround(window->cycles, target);
  // With positioned cycles 11 to 20 and target 18, seven lie before and two after: a steady visit
  // counts a miss, a catch-up visit fits.
  const bool enough =
      around.before >= kMinCyclesAround && (catchUp || around.after >= kMinCyclesAround);
  if (first != nullptr && enough) {
    fitAndWrite(state, *window, target, window->timeOf(*first));
  } else if (!catchUp) {
    state.misses += 1;
  }
  return true;
}

void WindowFitSmoother::fitAndWrite(TagTrack& state, const SmoothingWindow& window,
                                    std::int64_t targetCycle, double startTime) {
  if (diagnostics_.traces())
    diagnostics_.writeLine("FIL_X length = " + std::to_string(window.positioned.size()));
  FitKey key{window.content, startTime, false, 0.0, 0.0};
  if (state.lastSmoothed) {
    key.joined = true;
    key.prevX = (*state.lastSmoothed)[0];
    key.prevY = (*state.lastSmoothed)[1];
  }
  const std::optional<SmoothedCycle>* fit = state.fits.find(key);
  if (fit == nullptr) {
    if (state.trendContent != window.content) {
      state.trend =
          window.points.size() <= 2
              ? std::nullopt
              : fitTrend(window.points, state.slopes.meanSlopes(window.points, window.pointIds));
      state.trendContent = window.content;
    }
    std::optional<SmoothedCycle> made;
    if (state.trend) made = cycleOnTrend(*state.trend, startTime, state.lastSmoothed);
    fit = &state.fits.remember(key, std::move(made));
  }
  if (!*fit) return;
  const SmoothedCycle& cycle = **fit;
  state.lastSmoothed = std::array<double, 2>{cycle.xs.back(), cycle.ys.back()};
  state.lastSmoothedCycle = targetCycle;
  if (state.fits.wroteLast(targetCycle, key)) return;  // the rows already hold this fit
  wrote_ = true;
  try {
    track_.writeSmoothedPositions(targetCycle, state.tagId, cycle.xs, cycle.ys);
    state.fits.noteWritten(targetCycle, key);
  } catch (const std::exception& error) {
    diagnostics_.writeLine("smoothed track not stored for " + state.tagId + ": " + error.what());
    spoke_ = true;
    return;
  }
  if (onCycleWritten_) onCycleWritten_(state.tagId, targetCycle, cycle);
}

}  // namespace velk
