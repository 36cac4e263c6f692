/*
 * Answers the screen's questions from one stored moment of a recorded session. show() replaces
 * that moment, and the getters build their answers afresh from it, so what the screen reads stays
 * put until the next show().
 */
#include "app/playback/playback_view.h"

#include <algorithm>

namespace velk {

void PlaybackView::show(const SessionMoment& moment, const std::string& sessionFile) {
  moment_ = moment;
  sessionFile_ = sessionFile;
}

std::vector<AdminRecord> PlaybackView::devices() const {
  std::vector<AdminRecord> records;
  for (const auto& [id, device] : moment_.devices) {
    AdminRecord record;
    record.deviceId = id;
    record.hwId = device.anchor ? kAnchorHardwareId : 0;
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<SurveyedLayout> PlaybackView::layout() const {
  if (moment_.layout.empty()) return std::nullopt;
  SurveyedLayout layout;
  // The index follows the recorded order and is given before the sort by id: anchors recorded as
  // 7, 3 come out as 3 with index 1, then 7 with index 0.
  int index = 0;
  for (const RecordedAnchor& anchor : moment_.layout) {
    layout.anchors.push_back({anchor.id, anchor.x, anchor.y, index++, true});
  }
  std::sort(layout.anchors.begin(), layout.anchors.end(),
            [](const SurveyedAnchor& a, const SurveyedAnchor& b) { return a.id < b.id; });
  return layout;
}

std::vector<TagPosition> PlaybackView::tagPositions() const {
  std::vector<TagPosition> positions;
  for (const auto& [id, tag] : moment_.tags) {
    // A tag with no raw positions is left out, since back() on an empty list is undefined.
    if (tag.raw.empty()) continue;
    positions.push_back({id, tag.raw.back().x, tag.raw.back().y, 0});
  }
  return positions;
}

PipelineStatus PlaybackView::status() const {
  PipelineStatus status;
  status.survey =
      moment_.layout.empty() ? PipelineStatus::Survey::NotArmed : PipelineStatus::Survey::Located;
  status.locatedAnchors = static_cast<int>(moment_.layout.size());
  status.nowMicros = moment_.timeMicros;
  status.sessionFile = sessionFile_;
  return status;
}

}  // namespace velk
