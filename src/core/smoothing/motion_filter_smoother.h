#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ports/smoothed_track_writer.h"
#include "core/smoothing/cycle_fit.h"
#include "core/smoothing/motion_filter.h"
#include "core/smoothing/track_smoother.h"

namespace velk {

// The smoother of the robust mode: a constant-velocity Kalman filter per tag over its raw slot
// positions, refusing the ones that disagree with the prediction beyond a chi-square bound, with
// a fixed-lag smoother behind it. After each cycle's positions, the tag's last few cycles (the
// lag) are written again with the best estimate so far, all 16 periods each; an older cycle
// keeps what it was last given. The latest cycle carries the filter's latest estimate.
class MotionFilterSmoother final : public TrackSmoother {
 public:
  using CycleWritten =
      std::function<void(const std::string& tagId, std::int64_t cycleId, const SmoothedCycle& fit)>;

  MotionFilterSmoother(SmoothedTrackWriter& store, CycleWritten onCycleWritten = {},
                       MotionFilter::Settings settings = {});

  void onRawPositionAccepted(const std::string& /*tagId*/, std::int64_t /*cycleId*/) override {}
  void onRawPositionStored(const StoredRawPosition& position) override;
  void smooth() override;
  void catchUp() override {}
  std::vector<TrackSnapshot> tracks() const override;

  // The slot positions the gates refused so far (tests, figures).
  std::int64_t refused() const { return refused_; }

 private:
  struct Track {
    std::string tagId;
    MotionFilter filter;
    std::int64_t lastCycleId = 0;
    std::int64_t cycleIndex = 0;  // lastCycleId's index on an axis that runs on across the wrap
    std::int64_t firstCycleIndex = 0;  // of the filter's current run
    bool dirty = false;
    std::int64_t lastSmoothedCycle = 0;
    std::vector<double> lastSmoothed;
  };

  Track& trackOf(const std::string& tagId);
  void writeLag(Track& track);

  SmoothedTrackWriter& store_;
  CycleWritten onCycleWritten_;
  MotionFilter::Settings settings_;
  std::deque<Track> tracks_;
  std::unordered_map<std::string, std::size_t> index_;
  std::int64_t refused_ = 0;
};

}  // namespace velk
