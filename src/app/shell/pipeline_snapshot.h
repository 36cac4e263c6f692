#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "app/shell/screen_view.h"
#include "core/model/output_events.h"

namespace velk {

// Everything the screens read of the pipeline, taken at once on the pipeline's thread between
// two of its tasks: never part of a cycle's commit or of a solver reply.
struct PipelineSnapshot {
  std::vector<AdminRecord> devices;
  std::optional<SurveyedLayout> layout;
  std::vector<TagPosition> tagPositions;
  std::optional<SortedAnchorsResult> pairScores;
  PipelineStatus status;
  LinkFigures link;
  LiveOutputFigures liveOutput;
};

// One thing the pipeline told its output sinks; the screens' sinks hear them in the same order.
using OutputEvent = std::variant<LayoutEvent, LayoutClearedEvent, RawPositionEvent, TrackCycleEvent,
                                 DeviceRecordEvent, ZoneCrossingEvent>;

// Tells `sink` of `event`, as the pipeline would have.
void tellSink(OutputSink& sink, const OutputEvent& event);

}  // namespace velk
