/*
 * Tests a send window that keeps outgoing messages until the library acknowledges their ids. The
 * send helper follows the order of calls a publisher makes: the message is held, the hand-over
 * opens, and its end tells whether the id was already acknowledged. Depending on that answer the
 * message is done at once or waits under its id. The tests then feed acknowledgements in various
 * orders and read back what settled, what is still held and what returns to the unsent queue.
 */
#include "core/output/mqtt_send_window.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

Outgoing message(std::int64_t cycle) {
  RawPositionEvent event;
  event.cycleId = cycle;
  return Outgoing{event, std::nullopt, std::nullopt, nullptr};
}

std::int64_t cycleOf(const Outgoing& outgoing) {
  return std::get<RawPositionEvent>(outgoing.event).cycleId;
}

// Hands one message over as the publisher does: held as sent, then the library's answer.
void send(MqttSendWindow& window, std::int64_t cycle, int mid, bool ackDuringCall = false) {
  window.holdSent(message(cycle));
  window.beginHandOver();
  if (ackDuringCall) window.acknowledged(mid);
  // True means the acknowledgement of this very id came during the call, so no id is left to wait
  // for.
  if (window.endHandOver(true, mid)) {
    window.lastDone();
  } else {
    window.lastSentAs(mid);
  }
}

TEST(MqttSendWindow, AcknowledgementsSettleMessagesAndOpenTheWindow) {
  MqttSendWindow window;
  for (int i = 0; i < static_cast<int>(MqttSendWindow::kSize); ++i) send(window, i, i + 1);
  EXPECT_FALSE(window.open());
  window.acknowledged(1);
  window.acknowledged(2);
  window.acknowledged(2);  // a repeat settles nothing more
  window.acknowledged(999);
  EXPECT_TRUE(window.open());
  // Starts as the opposite of the expected value, so the check below proves that takeSettled
  // writes it.
  bool anchors = true;
  EXPECT_EQ(window.takeSettled(anchors), 2u);
  EXPECT_FALSE(anchors);
  EXPECT_FALSE(window.anySettled());
}

TEST(MqttSendWindow, AMessageWrittenBeforeTheLibraryReturnedSettlesAtOnce) {
  MqttSendWindow window;
  send(window, 1, 7, /*ackDuringCall=*/true);
  EXPECT_TRUE(window.empty());
  bool anchors = false;
  EXPECT_EQ(window.takeSettled(anchors), 1u);

  // An acknowledgement of another message during the call is applied after it.
  send(window, 2, 8);
  window.holdSent(message(3));
  window.beginHandOver();
  window.acknowledged(8);
  // Id 8 was acknowledged, not 9, so message 3 stays held while message 2 leaves: one held, one
  // settled.
  EXPECT_FALSE(window.endHandOver(true, 9));
  window.lastSentAs(9);
  EXPECT_EQ(window.size(), 1u);
  EXPECT_EQ(window.takeSettled(anchors), 1u);
}

TEST(MqttSendWindow, AnOutOfOrderAcknowledgementWaitsForTheFrontAndTheRestGoBackInOrder) {
  MqttSendWindow window;
  send(window, 1, 1);
  send(window, 2, 2);
  send(window, 3, 3);
  window.acknowledged(2);
  EXPECT_EQ(window.size(), 3u) << "only the front leaves";
  std::deque<Outgoing> unsent{message(4)};
  // Message 2 is acknowledged and dropped; 1 and 3 go in ahead of the waiting 4, which keeps cycle
  // order.
  window.takeUnacknowledged(unsent);
  ASSERT_EQ(unsent.size(), 3u);
  EXPECT_EQ(cycleOf(unsent[0]), 1);
  EXPECT_EQ(cycleOf(unsent[1]), 3);
  EXPECT_EQ(cycleOf(unsent[2]), 4);
  EXPECT_TRUE(window.empty());
}

TEST(MqttSendWindow, TheAnchorsAndTheGoodbyeAreWatchedApart) {
  MqttSendWindow window;
  window.anchorsSentAs(5);
  window.goodbyeSentAs(6);
  EXPECT_FALSE(window.anySettled());
  window.acknowledged(5);
  bool anchors = false;
  EXPECT_EQ(window.takeSettled(anchors), 0u);
  EXPECT_TRUE(anchors);
  EXPECT_TRUE(window.goodbyeOnItsWay());
  window.acknowledged(6);
  EXPECT_FALSE(window.goodbyeOnItsWay());
}

}  // namespace
}  // namespace velk
