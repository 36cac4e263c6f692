/*
 * Tracks each queued message from holdSent() until its id is acknowledged, or until a broken
 * connection hands it back. Ids that arrive between beginHandOver() and endHandOver() are parked,
 * since the id they must match is not known yet.
 */
#include "core/output/mqtt_send_window.h"

namespace velk {

void MqttSendWindow::beginHandOver() {
  finishedWhileHandingOver_.clear();
  handingOver_ = true;
}

bool MqttSendWindow::endHandOver(bool handedOver, int mid) {
  // Cleared before the loop, or acknowledged() would append to the very list being walked.
  handingOver_ = false;
  bool done = false;
  for (const int finished : finishedWhileHandingOver_) {
    if (handedOver && finished == mid) {
      done = true;
    } else {
      acknowledged(finished);
    }
  }
  return done;
}

void MqttSendWindow::holdSent(Outgoing outgoing) {
  sent_.push_back(Sent{kHandingOver, false, std::move(outgoing)});
}

void MqttSendWindow::lastDone() {
  sent_.pop_back();
  ++settled_;
}

void MqttSendWindow::lastSentAs(int mid) {
  sent_.back().mid = mid;
}

void MqttSendWindow::acknowledged(int mid) {
  if (handingOver_) {
    finishedWhileHandingOver_.push_back(mid);
    return;
  }
  if (mid == goodbyeMid_) goodbyeMid_ = -1;
  if (mid == anchorsMid_) {
    anchorsMid_ = 0;
    anchorsSettled_ = true;
  }
  // Acknowledgements come in the order the messages were sent, so the search ends at once.
  for (Sent& sent : sent_) {
    // An entry acknowledged out of turn stays until it reaches the front, so its id is skipped
    // here.
    if (sent.mid == mid && !sent.acknowledged) {
      sent.acknowledged = true;
      ++settled_;
      break;
    }
  }
  while (!sent_.empty() && sent_.front().acknowledged) sent_.pop_front();
}

std::size_t MqttSendWindow::takeSettled(bool& anchors) {
  anchors = anchorsSettled_;
  anchorsSettled_ = false;
  const std::size_t settled = settled_;
  settled_ = 0;
  return settled;
}

void MqttSendWindow::takeUnacknowledged(std::deque<Outgoing>& unsent) {
  // Walking backwards with push_front keeps the order: 5, 6, 7 with 6 acknowledged puts 5, 7 ahead
  // of what waits. settled_ stays, so takeSettled() still reports 6.
  for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
    if (it->acknowledged) continue;
    unsent.push_front(std::move(it->outgoing));
  }
  sent_.clear();
  anchorsMid_ = 0;
}

}  // namespace velk
