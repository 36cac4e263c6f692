#pragma once

#include <string>

#include "app/shell/screen_view.h"
#include "core/playback/session_moments.h"

namespace velk {

// What Home's tables and plot read during playback: the moment shown, as the pipeline would have
// told it then. The table keeps no administration records, so a device is its id alone (anchors
// marked as the Home screen tells them apart); the layout is the run's recorded one. No link and
// no live output: nothing is received while playing.
class PlaybackView final : public ScreenView {
 public:
  // Takes the moment to show (a copy: the reader moves on).
  void show(const SessionMoment& moment, const std::string& sessionFile);

  std::vector<AdminRecord> devices() const override;
  std::optional<SurveyedLayout> layout() const override;
  std::vector<TagPosition> tagPositions() const override;
  std::optional<SortedAnchorsResult> pairScores() const override { return std::nullopt; }
  PipelineStatus status() const override;
  LinkFigures link() const override { return {}; }
  LiveOutputFigures liveOutput() const override { return {}; }
  bool recordsKnown() const override { return false; }

 private:
  SessionMoment moment_;
  std::string sessionFile_;
};

// The hardware id the Home screen lists anchors by.
inline constexpr int kAnchorHardwareId = 71;

}  // namespace velk
