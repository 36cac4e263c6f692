#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ports/raw_position_writer.h"
#include "core/positioning/link_blockage.h"
#include "core/positioning/positioning_stage.h"
#include "core/positioning/range_noise.h"
#include "core/positioning/robust_fix.h"
#include "core/positioning/tag_height_estimate.h"
#include "core/positioning/tag_positioning.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/ordered_map.h"
#include "core/site/installation_heights.h"
#include "core/smoothing/motion_filter.h"

namespace velk {

// Tag positioning of the robust mode: every ranging slot of a tag that at least three located
// anchors heard gets the position its ranges agree on (solveRobustFix), started from where the
// tag's track says it is now and scored against that prediction, so that anchors blocked
// together cannot move the tag where it cannot have walked; ranges that read long are discounted,
// and a slot whose ranges do not agree gets no position. Ranges are distances in space: with the
// anchors' and the tag's heights given, each range is solved with its known vertical offset;
// without them the tag's offset below the anchors is estimated from its own ranges. How far a
// range may miss follows the noise measured on its anchor's links. Solved on the pipeline's
// thread once the cycle's rows are stored (a few small least-squares problems per slot, cheaper
// than a simplex run).
class RobustTagPositioning final : public PositioningStage {
 public:
  RobustTagPositioning(RawPositionWriter& positions, DiagnosticOutput& diagnostics,
                       PositioningEvents& events, InstallationHeights heights = {});

  void requestPositions(const CommittedCycle& cycle, const SurveyedLayout& layout) override;
  void handleReply(TagPositionRequest /*asked*/, const TagPositionReply& /*answer*/) override {}
  bool afterCycleStored() override;
  const std::vector<std::string>& followedTags() const override { return followedTags_; }
  std::vector<TagPosition> positions() const override;
  std::vector<std::string> estimateNotes() const override;
  void useHeights(const InstallationHeights& heights) override { heights_ = heights; }

 private:
  struct Slot {
    std::string tagId;
    std::int64_t cycleId = 0;
    int slot = 0;
    std::vector<AnchorRange> ranges;
    std::vector<std::string> anchorIds;
    std::vector<double> anchorHeights;  // each anchor's height, or 0 for all when not all known
    bool anchorHeightsKnown = false;
  };
  // A fix that started a track, held back until the next fix confirms it.
  struct HeldFix {
    Slot slot;
    RobustFix fix;
  };
  // The tag's track as far as this stage needs it: a constant-velocity filter over its slot
  // positions, on a time axis of milliseconds that runs on across the cycle counter's wrap. Its
  // prediction tells each slot's candidates where the tag can have walked to.
  struct Track {
    MotionFilter filter;
    std::int64_t lastCycleId = 0;
    double cycleIndex = 0.0;      // the unwrapped index of lastCycleId
    bool tentative = false;       // started by one fix that no other has confirmed yet
    std::optional<HeldFix> held;  // that fix, while tentative
    int firmRefusals = 0;  // fixes firm on their ranges that the track refused, since it took one
  };

  static double slotTimeMs(const Track& track, std::int64_t cycleId, int slot);
  void solve(Slot& slot);
  // Stores a slot's position and tells the events.
  void store(const Slot& slot, const RobustFix& fix);
  // The slot's fix with the tag's height estimated (and the estimate brought up to date).
  std::optional<RobustFix> solveEstimatingHeight(Slot& slot,
                                                 const std::optional<PositionPrior>& prior,
                                                 double timeMs);

  RawPositionWriter& store_;
  DiagnosticOutput& diagnostics_;
  PositioningEvents& events_;
  std::vector<std::string> followedTags_;
  OrderedMap<std::string, TagPosition> positions_;
  std::unordered_map<std::string, Track> tracks_;
  std::vector<Slot> pending_;
  InstallationHeights heights_;
  RangeNoise noise_;
  LinkBlockage blockage_;
  // Per tag whose height is not given, in the order the tags were first positioned.
  OrderedMap<std::string, TagHeightEstimate> heightEstimates_;
};

}  // namespace velk
