#pragma once

#include <optional>
#include <vector>

#include "core/model/pipeline_status.h"
#include "core/model/surveyed_layout.h"
#include "core/model/tag_position.h"
#include "core/protocol/packets.h"
#include "core/survey/survey_result.h"

namespace velk {

// What readers (the desktop app's screens, velk-cli) see of the pipeline: values, taken when
// asked, that never reach back into the stages. Only value headers are included, so that a
// screen compiles without the stages and the store.
class PipelineView {
 public:
  virtual ~PipelineView() = default;
  // Administration records, one per device, in the order first received.
  virtual std::vector<AdminRecord> devices() const = 0;
  // The surveyed layout, once located.
  virtual std::optional<SurveyedLayout> layout() const = 0;
  // Each tag's latest raw position, in the order of their first.
  virtual std::vector<TagPosition> tagPositions() const = 0;
  // The anchor pair scores of the survey; absent before it scored.
  virtual std::optional<SortedAnchorsResult> pairScores() const = 0;
  virtual PipelineStatus status() const = 0;
};

}  // namespace velk
