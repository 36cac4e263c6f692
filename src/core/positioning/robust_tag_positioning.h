#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ports/raw_position_writer.h"
#include "core/positioning/positioning_stage.h"
#include "core/positioning/robust_fix.h"
#include "core/positioning/tag_positioning.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/ordered_map.h"
#include "core/smoothing/motion_filter.h"

namespace velk {

// Tag positioning of the robust mode: every ranging slot of a tag that at least three located
// anchors heard gets the position its ranges agree on (solveRobustFix), started from where the
// tag's track says it is now and scored against that prediction, so that anchors blocked
// together cannot move the tag where it cannot have walked; ranges that read long are discounted,
// and a slot whose ranges do not agree gets no position. Solved on the pipeline's thread once the
// cycle's rows are stored (a few small least-squares problems per slot, cheaper than a simplex
// run).
class RobustTagPositioning final : public PositioningStage {
 public:
  RobustTagPositioning(RawPositionWriter& positions, DiagnosticOutput& diagnostics,
                       PositioningEvents& events);

  void requestPositions(const CommittedCycle& cycle, const SurveyedLayout& layout) override;
  void handleReply(TagPositionRequest /*asked*/, const TagPositionReply& /*answer*/) override {}
  bool afterCycleStored() override;
  const std::vector<std::string>& followedTags() const override { return followedTags_; }
  std::vector<TagPosition> positions() const override;

 private:
  struct Slot {
    std::string tagId;
    std::int64_t cycleId = 0;
    int slot = 0;
    std::vector<AnchorRange> ranges;
    std::vector<std::string> anchorIds;
  };
  // The tag's track as far as this stage needs it: a constant-velocity filter over its slot
  // positions, on a time axis of milliseconds that runs on across the cycle counter's wrap. Its
  // prediction tells each slot's candidates where the tag can have walked to.
  struct Track {
    MotionFilter filter;
    std::int64_t lastCycleId = 0;
    double cycleIndex = 0.0;  // the unwrapped index of lastCycleId
  };

  static double slotTimeMs(const Track& track, std::int64_t cycleId, int slot);
  void solve(const Slot& slot);

  RawPositionWriter& store_;
  DiagnosticOutput& diagnostics_;
  PositioningEvents& events_;
  std::vector<std::string> followedTags_;
  OrderedMap<std::string, TagPosition> positions_;
  std::unordered_map<std::string, Track> tracks_;
  std::vector<Slot> pending_;
};

}  // namespace velk
