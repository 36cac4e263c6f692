#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/model/output_events.h"
#include "core/output/live_payloads.h"
#include "core/output/mqtt_publisher.h"
#include "core/site/site_frame.h"

namespace velk {

// The operator's active alerts, as their retained body (empty: none holds).
struct AlertsMessage {
  std::string payload;
};

using LiveEvent = std::variant<RawPositionEvent, TrackCycleEvent, DeviceRecordEvent,
                               ZoneCrossingEvent, AlertsMessage>;

// An event and the frame, wall clock and names that were set when it was handed over, so it is
// published with those.
struct Outgoing {
  LiveEvent event;
  std::optional<SiteFrame> frame;
  std::optional<std::int64_t> wallOrigin;
  std::shared_ptr<const DeviceNameMap> names;
};

// What the publisher's thread does next, as the outbox sees it before the thread waits.
enum class WaitKind {
  Stopping,      // the publisher closes
  NotConnected,  // connecting or waiting to try again: the deadlines decide
  WindowFull,    // only acknowledgements let more go out
  SendNow,       // the anchors changed, or a backlog waits
  Batching,      // messages flow: the next batch is due within the batch interval
  Quiet,         // nothing flows: sleep until a caller hands something over
};

// The callers' side of the publisher: a bounded queue of events, the retained anchors and the
// figures the callers read, all under one lock. A caller copies and returns; it wakes the
// publisher's thread only when that thread sleeps until a message comes, or when a backlog
// builds while it batches.
class MqttOutbox {
 public:
  // `capacity`: messages held at most, queued plus sent and not yet acknowledged.
  MqttOutbox(std::size_t capacity, std::size_t wakeBacklog)
      : capacity_(capacity), wakeBacklog_(wakeBacklog) {}

  // ---- the callers: each returns whether the publisher's thread must be woken ----
  bool enqueue(LiveEvent event);
  bool setLayout(const LayoutEvent& event);
  bool clearLayout(const LayoutClearedEvent& event);
  bool setSiteFrame(std::optional<SiteFrame> frame);
  void setWallClockOrigin(std::optional<std::int64_t> originMicros);
  // The anchors are published again with the names.
  bool setDeviceNames(DeviceNameMap names);
  bool stop();
  // Fills the queue's figures of `state`.
  void fill(MqttPublisherState& state) const;
  // Waits until everything handed over has been published, or `timeout` passed.
  bool drain(std::chrono::milliseconds timeout);

  // ---- the publisher's thread ----
  bool stopping() const;
  std::uint64_t dropped() const;
  // The connection is up: the anchors are published again (the broker may have lost the retained
  // copy). Returns the dropped count.
  std::uint64_t connected();
  // The anchors' payload when they changed and none is on its way (they are on their way from
  // now on), and the dropped count.
  std::optional<std::string> takeAnchors(std::uint64_t& dropped);
  // Moves queued messages to `taken` until it and `alreadySent` hold `window`.
  void takeBatch(std::deque<Outgoing>& taken, std::size_t alreadySent, std::size_t window);
  // `messages` (and the anchors, when `anchors`) were acknowledged.
  void settled(std::size_t messages, bool anchors);
  // The connection failed with `error`: `unsent` goes back to the queue's front, in order, and
  // the anchors are published again once it is back.
  void failed(std::size_t settledMessages, bool anchorsSettled, std::deque<Outgoing>& unsent,
              const std::string& error);
  // Decides the wait (see WaitKind); `flowing`: a message went out lately or some wait for
  // their acknowledgement.
  WaitKind beforeWait(bool connected, bool windowOpen, bool flowing);
  // The thread is awake again: callers need not wake it.
  void awake();

 private:
  enum class Sleep {
    Awake,     // nothing: it is running, or waits for something other than messages
    Batching,  // nothing, unless a backlog waits: it wakes by itself within the batch interval
    Quiet,     // wakes it: it sleeps until a message comes
  };

  bool wakeIfAsleepLocked();
  void settledLocked(std::size_t messages, bool anchors);

  const std::size_t capacity_;
  const std::size_t wakeBacklog_;
  mutable std::mutex mutex_;
  std::condition_variable progress_;
  std::deque<Outgoing> pending_;
  std::size_t inFlight_ = 0;  // taken from pending_, not yet acknowledged
  std::uint64_t dropped_ = 0;
  std::uint64_t published_ = 0;
  std::optional<LayoutEvent> layout_;
  bool layoutCleared_ = false;  // layout_ holds only the time the layout was forgotten
  std::optional<SiteFrame> frame_;
  std::optional<std::int64_t> wallOrigin_;
  std::shared_ptr<const DeviceNameMap> names_;
  bool anchorsDirty_ = false;
  bool anchorsInFlight_ = false;
  bool connected_ = false;
  std::string lastError_;
  Sleep sleep_ = Sleep::Awake;
  bool stopping_ = false;
};

}  // namespace velk
