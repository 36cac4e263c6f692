/*
 * Registers with the processor as an observer and, at each notification, reads its anchors and tag
 * tracks and pushes them to the sink as events stamped with the event loop's time. The last cycle
 * and coordinates sent are remembered per tag, so a repeated notification does not send the same
 * position again. The status figures are computed on request from the same processor state and the
 * time of the first update.
 */
#include "app/map/processor_feed.h"

#include <cmath>

namespace velk {
namespace {

// The cast drops the fraction towards zero: 12.9 gives 12 and -3.7 gives -3. NaN and infinity
// become 0, as converting them to an integer is undefined.
std::int64_t truncated(double value) {
  return std::isfinite(value) ? static_cast<std::int64_t>(value) : 0;
}

}  // namespace

ProcessorFeed::ProcessorFeed(TLVProcessor& processor, EventLoop& loop, OutputSink& sink)
    : processor_(processor), loop_(loop), sink_(sink) {
  observer_ = processor_.addObserver([this] { update(); });
}

ProcessorFeed::~ProcessorFeed() {
  // The registered callback holds this object's address, so it must not outlive it.
  processor_.removeObserver(observer_);
}

void ProcessorFeed::update() {
  const std::int64_t now = loop_.now().count();
  // The processor tells its observers after each frame pass; the first one arms the survey.
  if (!firstPassMicros_) firstPassMicros_ = now;

  // Unlike positions, the layout is sent on every update while anchors are located, without
  // comparing it to the last one.
  if (processor_.anchorsLocated) {
    LayoutEvent layout{now, {}};
    for (const AnchorInfo& anchor : processor_.anchorInfos) {
      if (anchor.isLocated) {
        layout.anchors.push_back({anchor.did, anchor.position.x, anchor.position.y});
      }
    }
    if (!layout.anchors.empty()) sink_.onLayout(layout);
  }
  for (const auto& [tagId, track] : processor_.tagTracks) {
    if (track.xuyu.size() >= 2) {
      auto& sent = sentRaw_[tagId];
      // The cycle is compared too, so a tag standing still is reported again when its cycle id
      // changes.
      if (sent.first != track.cycleID || sent.second != track.xuyu) {
        sent = {track.cycleID, track.xuyu};
        RawPositionEvent raw;
        raw.timeMicros = now;
        raw.tagId = tagId;
        raw.cycleId = track.cycleID;
        raw.x = truncated(track.xuyu[0]);
        raw.y = truncated(track.xuyu[1]);
        sink_.onRawPosition(raw);
      }
    }
    if (track.prev_xy.size() >= 2) {
      auto& sent = sentTrack_[tagId];
      if (sent.first != track.prev_cycle || sent.second != track.prev_xy) {
        sent = {track.prev_cycle, track.prev_xy};
        TrackCycleEvent cycle;
        cycle.timeMicros = now;
        cycle.tagId = tagId;
        cycle.cycleId = track.prev_cycle;
        cycle.periods[0] = TrackPoint{truncated(track.prev_xy[0]), truncated(track.prev_xy[1])};
        sink_.onTrackCycle(cycle);
      }
    }
  }
}

PipelineStatus ProcessorFeed::status() {
  PipelineStatus status;
  status.nowMicros = loop_.now().count();
  if (processor_.anchorsLocated) {
    status.survey = PipelineStatus::Survey::Located;
    for (const AnchorInfo& anchor : processor_.anchorInfos) {
      if (anchor.isLocated) ++status.locatedAnchors;
    }
  } else if (processor_.surveyScheduled) {
    status.survey = PipelineStatus::Survey::Running;
  } else if (firstPassMicros_) {
    status.survey = PipelineStatus::Survey::Armed;
    status.surveyDueMicros = *firstPassMicros_ + kSurveyDelayMicros;
  }
  try {
    status.rowsStored = processor_.database.rowCount();
  } catch (const std::exception&) {
    // The count is a figure on screen; a failed read leaves it at zero.
  }
  return status;
}

}  // namespace velk
