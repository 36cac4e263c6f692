/*
 * Keeps one filter per tag and rewrites the tag's recent cycles from it. onRawPositionStored turns
 * the wrapping cycle id into a running index, offers the position to the filter and marks the
 * track dirty if it is taken; smooth later revises the dirty tracks and has writeLag sample them
 * period by period. The last accepted cycle's id and index form a pair from which ids are
 * converted to indexes and back, so they must change together.
 */
#include "core/smoothing/motion_filter_smoother.h"

#include <cmath>
#include <exception>
#include <utility>

namespace velk {
namespace {

constexpr std::int64_t kCycleIdPeriod = 65536;
constexpr double kCycleMs = 80.0;
constexpr double kPeriodMs = 5.0;
// The spread of a slot position from the robust estimator over a handful of anchors.
constexpr double kSlotSigmaMm = 25.0;

}  // namespace

MotionFilterSmoother::MotionFilterSmoother(SmoothedTrackWriter& store, CycleWritten onCycleWritten,
                                           MotionFilter::Settings settings)
    : store_(store), onCycleWritten_(std::move(onCycleWritten)), settings_(settings) {}

MotionFilterSmoother::Track& MotionFilterSmoother::trackOf(const std::string& tagId) {
  if (auto it = index_.find(tagId); it != index_.end()) return tracks_[it->second];
  // The size before the append is the new track's index; tracks are not erased, so it stays valid.
  index_.emplace(tagId, tracks_.size());
  Track& track = tracks_.emplace_back();
  track.tagId = tagId;
  track.filter = MotionFilter(settings_);
  return track;
}

void MotionFilterSmoother::onRawPositionStored(const StoredRawPosition& position) {
  Track& track = trackOf(position.tagId);
  // The cycle's place on a time axis that runs on across the counter's wrap.
  std::int64_t step = (position.cycleId - track.lastCycleId) % kCycleIdPeriod;
  // The remainder keeps the sign of the difference, so it is folded to the shorter way round: from
  // id 65534 to id 1 it is -65533, which becomes a step of 3.
  if (step >= kCycleIdPeriod / 2) step -= kCycleIdPeriod;
  if (step < -kCycleIdPeriod / 2) step += kCycleIdPeriod;
  if (!track.filter.started()) step = 0;
  const std::int64_t cycleIndex = track.cycleIndex + step;
  const double timeMs = static_cast<double>(cycleIndex) * kCycleMs +
                        static_cast<double>(position.periodId) * kPeriodMs;
  if (!track.filter.update(timeMs, static_cast<double>(position.xu),
                           static_cast<double>(position.yu), kSlotSigmaMm)) {
    // The track stays as it was, so the next step still counts from the last accepted position.
    ++refused_;
    return;
  }
  // A run that started again (a silence, the ids going back, the gate giving up) begins here.
  if (track.filter.epochs().size() == 1) track.firstCycleIndex = cycleIndex;
  track.lastCycleId = position.cycleId;
  track.cycleIndex = cycleIndex;
  track.dirty = true;
}

void MotionFilterSmoother::smooth() {
  for (Track& track : tracks_) {
    if (!track.dirty) continue;
    track.dirty = false;
    // Must come before writeLag, which reads the smoothed states through positionAt.
    track.filter.smoothLag();
    writeLag(track);
  }
}

void MotionFilterSmoother::writeLag(Track& track) {
  const auto lagCycles = static_cast<std::int64_t>(std::ceil(settings_.lagMs / kCycleMs));
  // A lag of 320 ms is 4 cycles, so up to 5 are written; the lower bound keeps out cycles before
  // the run, which would only be extrapolated backwards.
  const std::int64_t from = std::max(track.firstCycleIndex, track.cycleIndex - lagCycles);
  for (std::int64_t index = from; index <= track.cycleIndex; ++index) {
    SmoothedCycle cycle;
    bool complete = true;
    for (std::size_t period = 0; period < cycle.xs.size(); ++period) {
      const double timeMs =
          static_cast<double>(index) * kCycleMs + static_cast<double>(period) * kPeriodMs;
      const auto position = track.filter.positionAt(timeMs);
      if (!position || !position->allFinite()) {
        complete = false;
        break;
      }
      cycle.xs[period] = (*position)(0);
      cycle.ys[period] = (*position)(1);
    }
    if (!complete) continue;
    // Undoes the unwrapping: with last id 1, the cycle three before it gives -2, hence 65534.
    std::int64_t cycleId = (track.lastCycleId - (track.cycleIndex - index)) % kCycleIdPeriod;
    if (cycleId < 0) cycleId += kCycleIdPeriod;
    try {
      store_.writeSmoothedPositions(cycleId, track.tagId, cycle.xs, cycle.ys);
    } catch (const std::exception&) {
      // Leaves the snapshot fields and the callback to cycles the store took; the later cycles are
      // still written.
      continue;  // the store has said why
    }
    track.lastSmoothedCycle = cycleId;
    track.lastSmoothed = {cycle.xs.back(), cycle.ys.back()};
    if (onCycleWritten_) onCycleWritten_(track.tagId, cycleId, cycle);
  }
}

std::vector<TrackSnapshot> MotionFilterSmoother::tracks() const {
  std::vector<TrackSnapshot> result;
  for (const Track& track : tracks_) {
    TrackSnapshot snapshot;
    snapshot.tagId = track.tagId;
    // The cycle of the last accepted position; a refused one does not show here.
    snapshot.lastRawCycle = track.lastCycleId;
    snapshot.lastSmoothedCycle = track.lastSmoothedCycle;
    snapshot.lastSmoothed = track.lastSmoothed;
    result.push_back(std::move(snapshot));
  }
  return result;
}

}  // namespace velk
