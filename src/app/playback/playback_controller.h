#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/map/map_model.h"
#include "app/playback/playback_view.h"
#include "core/playback/session_moments.h"

namespace velk {

// Moves through a session file's time and shows each moment on the map's model and in a view
// Home reads: seek, step by cycles, play at a speed. Over the live session (the file this app is
// writing) it starts at now, with the map fed by the pipeline; moving back holds the live feed
// and shows the file's moments until goLive() returns to now.
class PlaybackController final : public QObject {
  Q_OBJECT

 public:
  // Playback speeds, in multiples of real time; kFastest moves on by kFastestStepMicros a frame.
  static constexpr int kFastest = 0;
  static const std::vector<int>& speeds();
  static constexpr int kFrameMs = 16;
  static constexpr std::int64_t kFastestStepMicros = 2'000'000;
  // How often the live session's new cycles are taken onto the timeline.
  static constexpr int kLiveRefreshMs = 1000;

  // The layout the pipeline has located now (live sessions): the map's own, restored on return.
  using LiveLayout = std::function<std::vector<LocatedAnchor>()>;

  // Shows `moments` of `sessionFile` on `map`. With `liveLayout`, the session is the live one,
  // still being written: the controller starts at now and leaves the map to the pipeline.
  PlaybackController(MapModel& map, std::unique_ptr<SessionMoments> moments,
                     std::string sessionFile, LiveLayout liveLayout = {},
                     QObject* parent = nullptr);
  ~PlaybackController() override;

  // Session time shown (microseconds from the session's first cycle), and the whole.
  std::int64_t timeMicros() const;
  std::int64_t durationMicros() const { return moments_->durationMicros(); }
  bool playing() const { return frames_.isActive(); }
  int speed() const { return speed_; }
  bool liveSource() const { return static_cast<bool>(liveLayout_); }
  // At now: the map shows what the pipeline sends (live sessions only).
  bool atLive() const { return atLive_; }
  const SessionMoments& moments() const { return *moments_; }
  const SessionMoment& moment() const { return moments_->moment(); }
  const PlaybackView& view() const { return view_; }
  PlaybackView& view() { return view_; }
  const std::string& sessionFile() const { return sessionFile_; }

  // The map's events carry times of their own clock: the moment's times are shifted by this much
  // (live sessions: to the event loop's clock). The map's now is timeMicros() + shift.
  void setMapTimeShift(std::int64_t shift) { mapShift_ = shift; }
  // Live sessions: the wall-clock time (microseconds since 1970) at which the event loop's clock
  // was 0. The shift follows the session's first cycle, which comes with the first frame.
  void setLiveClockOrigin(std::int64_t wallMicros) { liveClockOrigin_ = wallMicros; }
  std::int64_t mapNowMicros() const { return timeMicros() + mapShift_; }

  // A reading error, once one happened (a damaged page): playback stops there.
  const std::optional<std::string>& readError() const { return readError_; }

 public slots:
  void seek(std::int64_t micros);
  // Moves by whole cycles (negative: back).
  void stepCycles(int cycles);
  void play();
  void pause();
  void togglePlay();
  void setSpeed(int speed);
  // Back to now: the map is the pipeline's again (live sessions; otherwise nothing happens).
  void goLive();
  // Moves on as playing does after `elapsedMicros` of real time at the speed set (each display
  // frame while playing); at the end a playback pauses and a look back returns to now.
  void advanceBy(std::int64_t elapsedMicros);

 signals:
  // The moment shown changed.
  void momentChanged();
  // Playing, speed, live, or the timeline's length changed.
  void stateChanged();

 private:
  void frame();
  void refreshLive();
  // Reads the moment at `micros` (forward: only what is new) and shows it.
  void moveTo(std::int64_t micros, bool forward);
  void leaveLive();
  void showOnMap();

  MapModel& map_;
  std::unique_ptr<SessionMoments> moments_;
  std::string sessionFile_;
  LiveLayout liveLayout_;
  PlaybackView view_;
  QTimer frames_;
  QTimer liveRefresh_;
  QElapsedTimer sinceFrame_;
  std::int64_t time_ = 0;
  std::int64_t mapShift_ = 0;
  std::optional<std::int64_t> liveClockOrigin_;
  int speed_ = 1;
  bool atLive_ = false;
  std::optional<std::string> readError_;
};

}  // namespace velk
