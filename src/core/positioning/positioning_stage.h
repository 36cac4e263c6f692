#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/committed_cycle.h"
#include "core/model/surveyed_layout.h"
#include "core/model/tag_position.h"
#include "core/site/installation_heights.h"
#include "core/solver/worker_messages.h"

namespace velk {

// The positioning stage as the pipeline drives it: the specified one solves on the worker and
// answers through replies; another may solve once the cycle's rows are stored.
class PositioningStage {
 public:
  virtual ~PositioningStage() = default;
  // A committed cycle, before its rows are inserted.
  virtual void requestPositions(const CommittedCycle& cycle, const SurveyedLayout& layout) = 0;
  // The solver's answer to the tag request `asked` (the one the reply names).
  virtual void handleReply(TagPositionRequest asked, const TagPositionReply& answer) = 0;
  // The committed cycle's rows are in the table (or failed to get there). True when positions
  // were produced for it here, so that the tracks are brought up to date.
  virtual bool afterCycleStored() { return false; }
  virtual const std::vector<std::string>& followedTags() const = 0;
  virtual std::vector<TagPosition> positions() const = 0;
  // Lines for the operator on what the stage estimated for want of facts (a tag's height).
  virtual std::vector<std::string> estimateNotes() const { return {}; }
  // The devices' heights from now on (the installer changed them); a stage that takes none
  // ignores them.
  virtual void useHeights(const InstallationHeights& /*heights*/) {}
};

}  // namespace velk
