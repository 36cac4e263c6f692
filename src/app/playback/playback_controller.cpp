/*
 * Turns session time into what the map, the view and the listeners show. Seeks, cycle steps and
 * playing frames end in moveTo(), which reads the moment, hands it to the view and the map and
 * then signals. A live session is either at now, where the map runs on the pipeline's feed and a
 * timer takes in new cycles, or looking back, where that feed is held; moveTo() leads from the
 * first to the second and goLive() leads back. After a reading error play() no longer starts.
 */
#include "app/playback/playback_controller.h"

#include <algorithm>

namespace velk {

const std::vector<int>& PlaybackController::speeds() {
  static const std::vector<int> offered{1, 2, 5, 10, 20, kFastest};
  return offered;
}

PlaybackController::PlaybackController(MapModel& map, std::unique_ptr<SessionMoments> moments,
                                       std::string sessionFile, LiveLayout liveLayout,
                                       QObject* parent)
    : QObject(parent),
      map_(map),
      moments_(std::move(moments)),
      sessionFile_(std::move(sessionFile)),
      liveLayout_(std::move(liveLayout)) {
  frames_.setInterval(kFrameMs);
  frames_.setTimerType(Qt::PreciseTimer);
  connect(&frames_, &QTimer::timeout, this, &PlaybackController::frame);
  moments_->setTrailMicros(map_.trailWindowMicros());
  if (liveSource()) {
    atLive_ = true;
    time_ = moments_->durationMicros();
    connect(&liveRefresh_, &QTimer::timeout, this, &PlaybackController::refreshLive);
    liveRefresh_.start(kLiveRefreshMs);
  } else {
    // Nothing live reaches the map while it plays the past.
    map_.holdLiveFeed(true);
    moveTo(0, false);
  }
}

PlaybackController::~PlaybackController() {
  map_.holdLiveFeed(false);
}

std::int64_t PlaybackController::timeMicros() const {
  return atLive_ ? moments_->durationMicros() : time_;
}

// A live session already at now ignores a target at or past its end. While looking back, the same
// target shows the last moment but leaves the feed held: releasing it is goLive()'s part.
void PlaybackController::seek(std::int64_t micros) {
  if (liveSource() && micros >= moments_->durationMicros() && atLive_) return;
  moveTo(std::clamp<std::int64_t>(micros, 0, moments_->durationMicros()), false);
}

void PlaybackController::stepCycles(int cycles) {
  if (moments_->cycleCount() == 0 || cycles == 0) return;
  pause();
  const std::int64_t now = timeMicros();
  auto index = static_cast<std::int64_t>(moments_->cycleAt(now));
  const auto last = static_cast<std::int64_t>(moments_->cycleCount()) - 1;
  // The cycle shown is the latest opened at or before now: from between two cycles a step back
  // shows the one before it, a step forward the next.
  index = std::clamp<std::int64_t>(index + cycles, 0, last);
  // At now there is no later cycle to show, so a forward step ends here, before moveTo() would
  // leave live.
  if (liveSource() && atLive_ && cycles > 0) return;
  moveTo(moments_->cycleTime(static_cast<std::size_t>(index)), cycles > 0);
}

void PlaybackController::play() {
  if (playing() || readError_) return;
  if (atLive_) return;  // now plays by itself
  if (!liveSource() && time_ >= moments_->durationMicros()) moveTo(0, false);
  // Restarting the clock keeps the time spent paused out of the first frame's step.
  sinceFrame_.start();
  frames_.start();
  emit stateChanged();
}

void PlaybackController::pause() {
  if (!playing()) return;
  frames_.stop();
  emit stateChanged();
}

void PlaybackController::togglePlay() {
  if (playing()) {
    pause();
  } else {
    play();
  }
}

void PlaybackController::setSpeed(int speed) {
  if (std::find(speeds().begin(), speeds().end(), speed) == speeds().end()) return;
  if (speed == speed_) return;
  speed_ = speed;
  emit stateChanged();
}

void PlaybackController::goLive() {
  if (!liveSource() || atLive_) return;
  frames_.stop();
  // The order matters: the refresh first brings the duration up to the newest cycle, and moveTo()
  // calls leaveLive(), so atLive_ can be set only after it. moveTo() signals while atLive_ is
  // still false, hence the stateChanged() at the end.
  refreshLive();
  moveTo(moments_->durationMicros(), true);
  // The pipeline's own layout (the table keeps it in whole units only) and its feed from now on.
  const std::vector<LocatedAnchor> layout = liveLayout_();
  if (!layout.empty()) {
    std::map<std::string, TagTrail> tags = map_.tags();
    map_.showMoment(layout, std::move(tags));
  }
  atLive_ = true;
  map_.holdLiveFeed(false);
  emit stateChanged();
}

void PlaybackController::leaveLive() {
  if (!atLive_) return;
  atLive_ = false;
  map_.holdLiveFeed(true);
  time_ = moments_->durationMicros();
  emit stateChanged();
}

void PlaybackController::frame() {
  // The step follows measured time, not kFrameMs, so a late timer tick gives a longer step instead
  // of slower playback.
  const std::int64_t elapsedMicros = sinceFrame_.nsecsElapsed() / 1000;
  sinceFrame_.start();
  advanceBy(elapsedMicros);
}

void PlaybackController::advanceBy(std::int64_t elapsedMicros) {
  if (atLive_) return;  // now moves by itself
  // At speed 5 a frame of 16,000 microseconds moves 80,000 on. kFastest is 0, a marker that would
  // stand still if used as a factor.
  const std::int64_t step =
      speed_ == kFastest ? kFastestStepMicros : elapsedMicros * static_cast<std::int64_t>(speed_);
  std::int64_t next = time_ + step;
  // New cycles may lengthen the timeline here, so the end is tested again afterwards.
  if (next >= moments_->durationMicros() && liveSource()) refreshLive();
  if (next >= moments_->durationMicros()) {
    next = moments_->durationMicros();
    if (liveSource()) {
      goLive();
      return;
    }
    moveTo(next, true);
    pause();
    return;
  }
  moveTo(next, true);
}

void PlaybackController::refreshLive() {
  try {
    if (moments_->refresh()) emit stateChanged();
  } catch (const std::exception& error) {
    readError_ = error.what();
  }
  if (atLive_) emit momentChanged();
}

void PlaybackController::moveTo(std::int64_t micros, bool forward) {
  if (liveSource()) leaveLive();
  if (liveClockOrigin_ && moments_->cycleCount() > 0) {
    // With the first cycle at wall time 1,000,500 and the loop's clock at 0 at 1,000,000, the
    // shift is 500, and session time 200 becomes 700 on the map. Without a cycle there is no
    // origin to take yet.
    mapShift_ = moments_->originMicros() - *liveClockOrigin_;
  }
  if (moments_->trailMicros() != map_.trailWindowMicros()) {
    moments_->setTrailMicros(map_.trailWindowMicros());
    // Moving forward reads only what is new, so a changed trail window needs a full seek to
    // collect the trail again.
    forward = false;
  }
  // Set before the read, because listeners to momentChanged() ask for timeMicros(). On a failed
  // read the map keeps its last moment and only stateChanged() is sent.
  time_ = micros;
  try {
    const SessionMoment& moment = forward ? moments_->advanceTo(micros) : moments_->seek(micros);
    view_.show(moment, sessionFile_);
  } catch (const std::exception& error) {
    readError_ = error.what();
    frames_.stop();
    emit stateChanged();
    return;
  }
  showOnMap();
  emit momentChanged();
}

void PlaybackController::showOnMap() {
  const SessionMoment& moment = moments_->moment();
  std::vector<LocatedAnchor> layout;
  layout.reserve(moment.layout.size());
  for (const RecordedAnchor& anchor : moment.layout) {
    layout.push_back({anchor.id, anchor.x, anchor.y});
  }
  std::map<std::string, TagTrail> tags;
  for (const auto& [id, tag] : moment.tags) {
    TagTrail& trail = tags[id];
    for (const TimedPoint& p : tag.raw) trail.raw.push_back({p.timeMicros + mapShift_, p.x, p.y});
    for (const TimedPoint& p : tag.track) {
      trail.track.push_back({p.timeMicros + mapShift_, p.x, p.y});
    }
    trail.lastHeardMicros = tag.lastHeardMicros + mapShift_;
  }
  map_.showMoment(layout, std::move(tags));
}

}  // namespace velk
