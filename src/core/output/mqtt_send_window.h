#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "core/output/mqtt_outbox.h"

namespace velk {

// The messages handed to the client library and not yet acknowledged, in the order sent, and the
// acknowledgements as they come: from the broker (QoS 1), or from the library as it writes a
// message (QoS 0), possibly before the library has even returned the message's id. Counts what
// settled until the outbox is told. Runs on the publisher's thread only.
class MqttSendWindow {
 public:
  // Messages handed over and not yet acknowledged, at most: a batch or two, so that one batch
  // goes out while the broker still acknowledges the last. Not more: the library walks all of
  // them for every acknowledgement, and a broken connection resends them (a subscriber may see
  // those twice).
  static constexpr std::size_t kSize = 128;

  bool open() const { return sent_.size() < kSize; }
  std::size_t size() const { return sent_.size(); }
  bool empty() const { return sent_.empty(); }

  // Around the library's publish call: acknowledgements that come during it are held, and
  // sorted out once the call returned message id `mid` (or failed). True when the message of
  // `mid` itself was acknowledged during the call.
  void beginHandOver();
  bool endHandOver(bool handedOver, int mid);

  // A queued message about to be handed over: held as sent before the call, so that a failure
  // inside it puts the message back with the rest.
  void holdSent(Outgoing outgoing);
  // The message just held was acknowledged at once, or goes out as `mid`.
  void lastDone();
  void lastSentAs(int mid);

  // The anchors and the goodbye go out apart from the queue; their ids are watched too.
  void anchorsSentAs(int mid) { anchorsMid_ = mid; }
  void anchorsDone() { anchorsSettled_ = true; }
  void goodbyeSentAs(int mid) { goodbyeMid_ = mid; }
  bool goodbyeOnItsWay() const { return goodbyeMid_ >= 0; }

  // An acknowledgement from the library.
  void acknowledged(int mid);

  // What settled since the last call, and the anchors with them; counted as told from now on.
  bool anySettled() const { return settled_ > 0 || anchorsSettled_; }
  std::size_t takeSettled(bool& anchors);
  // The connection is gone: the messages not acknowledged go to `unsent` (in the order sent,
  // before what `unsent` holds), and nothing is on its way any more.
  void takeUnacknowledged(std::deque<Outgoing>& unsent);

 private:
  // The key of a message while the client library takes it, before it has an id (ids are
  // 1..65535).
  static constexpr int kHandingOver = -1;
  struct Sent {
    int mid = kHandingOver;
    bool acknowledged = false;
    Outgoing outgoing;
  };

  std::deque<Sent> sent_;  // acknowledged ones leave from the front
  std::size_t settled_ = 0;
  bool anchorsSettled_ = false;
  int anchorsMid_ = 0;
  int goodbyeMid_ = -1;
  bool handingOver_ = false;
  std::vector<int> finishedWhileHandingOver_;
};

}  // namespace velk
