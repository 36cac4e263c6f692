/*
 * Holds what callers hand over until the publisher's thread has sent it and the broker has
 * confirmed it. Events move from the queue to the thread's batch, and are then either settled or
 * put back by a failure. The anchors travel beside the queue as a dirty and an in-flight flag, so
 * just their latest state is sent. The thread records how it sleeps before each wait, and callers
 * read that under the same lock to decide whether to signal.
 */
#include "core/output/mqtt_outbox.h"

#include "core/output/live_payloads.h"

namespace velk {

bool MqttOutbox::enqueue(LiveEvent event) {
  Outgoing outgoing{std::move(event), std::nullopt, std::nullopt, nullptr};
  std::lock_guard lock(mutex_);
  // A full outbox refuses the new event and keeps the old ones. Messages in flight count too, so
  // there is room for them if they must return to the queue.
  if (pending_.size() + inFlight_ >= capacity_) {
    ++dropped_;
    return false;
  }
  outgoing.frame = frame_;
  outgoing.wallOrigin = wallOrigin_;
  outgoing.names = names_;
  pending_.push_back(std::move(outgoing));
  // Signalling sets Awake, so a burst wakes the thread once: with a backlog limit of 300, the
  // 300th message signals and the 301st does not.
  const bool signal =
      sleep_ == Sleep::Quiet || (sleep_ == Sleep::Batching && pending_.size() >= wakeBacklog_);
  if (signal) sleep_ = Sleep::Awake;
  return signal;
}

bool MqttOutbox::wakeIfAsleepLocked() {
  const bool signal = sleep_ != Sleep::Awake;
  sleep_ = Sleep::Awake;
  return signal;
}

void MqttOutbox::setWallClockOrigin(std::optional<std::int64_t> originMicros) {
  std::lock_guard lock(mutex_);
  wallOrigin_ = originMicros;
}

bool MqttOutbox::setDeviceNames(DeviceNameMap names) {
  auto shared = std::make_shared<const DeviceNameMap>(std::move(names));
  std::lock_guard lock(mutex_);
  names_ = std::move(shared);
  // Without a current layout there are no anchors to send again; later events simply pick up the
  // new names.
  if (!(layout_ && !layoutCleared_)) return false;
  anchorsDirty_ = true;
  return wakeIfAsleepLocked();
}

bool MqttOutbox::setLayout(const LayoutEvent& event) {
  std::lock_guard lock(mutex_);
  layout_ = event;
  layoutCleared_ = false;
  anchorsDirty_ = true;
  return wakeIfAsleepLocked();
}

bool MqttOutbox::clearLayout(const LayoutClearedEvent& event) {
  std::lock_guard lock(mutex_);
  // The layout stays set, holding just the time, so that a reconnect publishes the cleared state
  // again.
  layout_ = LayoutEvent{event.timeMicros, {}};
  layoutCleared_ = true;
  anchorsDirty_ = true;
  return wakeIfAsleepLocked();
}

bool MqttOutbox::setSiteFrame(std::optional<SiteFrame> frame) {
  std::lock_guard lock(mutex_);
  frame_ = frame;
  if (layout_ && !layoutCleared_) anchorsDirty_ = true;
  return wakeIfAsleepLocked();
}

bool MqttOutbox::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  // Asks for a wake-up whatever sleep_ says, since Awake also covers a thread waiting for its next
  // connection attempt.
  return true;
}

void MqttOutbox::fill(MqttPublisherState& state) const {
  std::lock_guard lock(mutex_);
  state.connected = connected_;
  state.queued = pending_.size() + inFlight_;
  state.dropped = dropped_;
  state.published = published_;
  state.lastError = lastError_;
}

bool MqttOutbox::drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return progress_.wait_for(lock, timeout, [this] {
    return pending_.empty() && inFlight_ == 0 && !anchorsDirty_ && !anchorsInFlight_;
  });
}

bool MqttOutbox::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

std::uint64_t MqttOutbox::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::uint64_t MqttOutbox::connected() {
  std::lock_guard lock(mutex_);
  connected_ = true;
  if (layout_) anchorsDirty_ = true;
  return dropped_;
}

std::optional<std::string> MqttOutbox::takeAnchors(std::uint64_t& dropped) {
  std::optional<std::string> payload;
  std::lock_guard lock(mutex_);
  // A change made while anchors are in flight leaves them dirty; they go out once the earlier ones
  // settle, and several changes merge into one message.
  if (anchorsDirty_ && !anchorsInFlight_ && layout_) {
    payload = layoutCleared_ ? clearedLayoutPayload(layout_->timeMicros)
                             : layoutPayload(*layout_, frame_, names_.get());
    anchorsDirty_ = false;
    anchorsInFlight_ = true;
  }
  dropped = dropped_;
  return payload;
}

void MqttOutbox::takeBatch(std::deque<Outgoing>& taken, std::size_t alreadySent,
                           std::size_t window) {
  // One batch per lock, so the callers seldom wait for the lock.
  std::lock_guard lock(mutex_);
  while (!pending_.empty() && alreadySent + taken.size() < window) {
    taken.push_back(std::move(pending_.front()));
    pending_.pop_front();
    ++inFlight_;
  }
}

void MqttOutbox::settledLocked(std::size_t messages, bool anchors) {
  inFlight_ -= messages;
  published_ += messages;
  if (anchors) anchorsInFlight_ = false;
}

void MqttOutbox::settled(std::size_t messages, bool anchors) {
  {
    std::lock_guard lock(mutex_);
    settledLocked(messages, anchors);
  }
  progress_.notify_all();
}

void MqttOutbox::failed(std::size_t settledMessages, bool anchorsSettled,
                        std::deque<Outgoing>& unsent, const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    settledLocked(settledMessages, anchorsSettled);
    // Pushing from the back keeps the order: unsent a, b before a queued c gives a, b, c. The
    // capacity needs no check, as the messages just move from in flight to pending.
    for (auto it = unsent.rbegin(); it != unsent.rend(); ++it) pending_.push_front(std::move(*it));
    inFlight_ -= unsent.size();
    unsent.clear();
    if (anchorsInFlight_) {
      anchorsInFlight_ = false;
      anchorsDirty_ = true;
    }
    connected_ = false;
    lastError_ = error;
  }
  progress_.notify_all();
}

WaitKind MqttOutbox::beforeWait(bool connected, bool windowOpen, bool flowing) {
  // Queue and sleep state are handled under one lock, so an event is either seen here or finds the
  // new state and signals.
  std::lock_guard lock(mutex_);
  if (stopping_) return WaitKind::Stopping;
  sleep_ = Sleep::Awake;
  if (!connected) return WaitKind::NotConnected;
  if (!windowOpen) return WaitKind::WindowFull;
  // Anchors in flight are left out: takeAnchors would hand out nothing, and the thread would spin
  // without waiting.
  if ((anchorsDirty_ && !anchorsInFlight_) || pending_.size() >= wakeBacklog_)
    return WaitKind::SendNow;
  if (flowing || !pending_.empty()) {
    sleep_ = Sleep::Batching;
    return WaitKind::Batching;
  }
  sleep_ = Sleep::Quiet;
  return WaitKind::Quiet;
}

void MqttOutbox::awake() {
  std::lock_guard lock(mutex_);
  sleep_ = Sleep::Awake;
}

}  // namespace velk
