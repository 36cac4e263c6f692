#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/committed_cycle.h"
#include "core/model/stored_raw_position.h"
#include "core/model/surveyed_layout.h"
#include "core/ports/raw_position_writer.h"
#include "core/positioning/positioning_stage.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/ordered_map.h"
#include "core/solver/solver_channel.h"
#include "core/solver/worker_messages.h"

namespace velk {

// What positioning tells the rest of the pipeline, as it happens.
class PositioningEvents {
 public:
  virtual ~PositioningEvents() = default;
  // A tag was heard by too few anchors in the committed cycle.
  virtual void onTooFewAnchors(const std::string& tagId) = 0;
  // The solver's position of a tag passed the outlier screen; the table write follows.
  virtual void onRawPositionAccepted(const std::string& tagId, std::int64_t cycleId) = 0;
  // The table now holds it, truncated as given.
  virtual void onRawPositionStored(const StoredRawPosition& stored) = 0;
  // The table write failed (the reason is already a diagnostic line).
  virtual void onRawPositionLost(const std::string& tagId) = 0;
};

// Tag positioning: once the layout is located, one solver request per ranging slot for every tag
// that at least three anchors heard in a committed cycle; then the outlier screen of each reply,
// with re-solves that drop the lowest outlying anchor, and the raw position written to its slot
// row. Owns the tags it follows and their latest positions.
class TagPositioning final : public PositioningStage {
 public:
  TagPositioning(RawPositionWriter& positions, DiagnosticOutput& diagnostics, SolverChannel& solver,
                 PositioningEvents& events);

  void requestPositions(const CommittedCycle& cycle, const SurveyedLayout& layout) override;
  void handleReply(TagPositionRequest asked, const TagPositionReply& answer) override;

  // Tags heard by the layout's anchors, in the order first heard; a tag leaves the list in a
  // cycle in which too few anchors heard it.
  const std::vector<std::string>& followedTags() const override { return followedTags_; }
  // The latest accepted position of each tag, in the order of their first.
  std::vector<TagPosition> positions() const override;

 private:
  void resolveWithoutOutlier(TagPositionRequest asked, const TagPositionReply& answer,
                             const std::vector<int>& outliers);

  RawPositionWriter& store_;
  DiagnosticOutput& diagnostics_;
  SolverChannel& solver_;
  PositioningEvents& events_;
  std::vector<std::string> followedTags_;
  OrderedMap<std::string, TagPosition> positions_;
};

}  // namespace velk
