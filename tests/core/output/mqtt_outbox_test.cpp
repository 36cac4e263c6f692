/*
 * Checks the queue between the callers that hand in events and the thread that sends them, with no
 * broker and no network. Each test plays the sending thread by hand: it takes events with
 * takeBatch or anchors with takeAnchors, then reports the outcome through settled or failed.
 * Events carry rising cycle numbers, so order and loss show up as plain integers. The counters are
 * read through fill, which writes a snapshot into a state object.
 */
#include "core/output/mqtt_outbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace velk {
namespace {

RawPositionEvent raw(std::int64_t cycle) {
  RawPositionEvent event;
  event.tagId = "T1";
  event.cycleId = cycle;
  return event;
}

// std::get throws if the entry holds another kind of event, so a wrong kind fails the test instead
// of passing unnoticed.
std::int64_t cycleOf(const Outgoing& outgoing) {
  return std::get<RawPositionEvent>(outgoing.event).cycleId;
}

TEST(MqttOutbox, HoldsAtMostItsCapacityCountingWhatIsOnItsWayAndDropsTheRest) {
  MqttOutbox outbox(3, 2);
  for (std::int64_t cycle = 1; cycle <= 3; ++cycle) outbox.enqueue(raw(cycle));
  std::deque<Outgoing> taken;
  outbox.takeBatch(taken, 0, 2);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(cycleOf(taken[0]), 1);
  outbox.enqueue(raw(4));  // 1 queued + 2 on their way: full
  MqttPublisherState state;
  outbox.fill(state);
  EXPECT_EQ(state.queued, 3u);
  EXPECT_EQ(state.dropped, 1u);

  // Only an acknowledgement frees room: two events leave the count and become published, and cycle
  // 3 is still queued.
  outbox.settled(2, false);
  outbox.fill(state);
  EXPECT_EQ(state.queued, 1u);
  EXPECT_EQ(state.published, 2u);
}

TEST(MqttOutbox, CallersWakeAQuietThreadAtOnceAndABatchingOneOnlyForABacklog) {
  MqttOutbox outbox(100, 4);
  EXPECT_EQ(outbox.beforeWait(true, true, false), WaitKind::Quiet);
  EXPECT_TRUE(outbox.enqueue(raw(1)));
  // The first enqueue already asked for the wake-up, so a second one would be wasted until the
  // thread waits again.
  EXPECT_FALSE(outbox.enqueue(raw(2))) << "woken once already";

  EXPECT_EQ(outbox.beforeWait(true, true, true), WaitKind::Batching);
  EXPECT_FALSE(outbox.enqueue(raw(3)));
  EXPECT_TRUE(outbox.enqueue(raw(4))) << "a backlog of four wakes a batching thread";
  EXPECT_EQ(outbox.beforeWait(true, true, true), WaitKind::SendNow);
  // Four events are still queued here, yet a full window outranks the backlog, and in the next
  // check a missing connection does too.
  EXPECT_EQ(outbox.beforeWait(true, false, true), WaitKind::WindowFull);
  EXPECT_EQ(outbox.beforeWait(false, true, true), WaitKind::NotConnected);
  outbox.awake();
  EXPECT_FALSE(outbox.setSiteFrame(std::nullopt)) << "an awake thread needs no wake-up";
  outbox.stop();
  EXPECT_EQ(outbox.beforeWait(true, true, true), WaitKind::Stopping);
}

TEST(MqttOutbox, AnchorsGoOutOnceUntilTheConnectionIsBackOrTheyChange) {
  MqttOutbox outbox(10, 5);
  std::uint64_t dropped = 0;
  EXPECT_FALSE(outbox.takeAnchors(dropped).has_value()) << "no layout yet";
  outbox.setLayout(LayoutEvent{1, {}});
  EXPECT_TRUE(outbox.takeAnchors(dropped).has_value());
  EXPECT_FALSE(outbox.takeAnchors(dropped).has_value()) << "on its way";
  // Zero events settled, but the anchors were: the flag reports them apart from the event count.
  outbox.settled(0, true);
  EXPECT_FALSE(outbox.takeAnchors(dropped).has_value()) << "acknowledged and unchanged";
  outbox.connected();
  EXPECT_TRUE(outbox.takeAnchors(dropped).has_value()) << "the broker may have lost them";
}

TEST(MqttOutbox, AFailurePutsTheUnsentBackAtTheFrontInOrderAndTheAnchorsAgain) {
  MqttOutbox outbox(10, 5);
  outbox.setLayout(LayoutEvent{1, {}});
  std::uint64_t dropped = 0;
  ASSERT_TRUE(outbox.takeAnchors(dropped).has_value());
  for (std::int64_t cycle = 1; cycle <= 4; ++cycle) outbox.enqueue(raw(cycle));
  std::deque<Outgoing> taken;
  outbox.takeBatch(taken, 0, 3);
  outbox.enqueue(raw(5));
  taken.pop_front();  // cycle 1 was acknowledged
  // Cycles 2 and 3 go back ahead of 4 and 5, cycle 1 counts as published, and the false says that
  // the anchors were not acknowledged.
  outbox.failed(1, false, taken, "connection refused");
  EXPECT_TRUE(taken.empty());

  MqttPublisherState state;
  outbox.fill(state);
  EXPECT_FALSE(state.connected);
  EXPECT_EQ(state.lastError, "connection refused");
  EXPECT_EQ(state.queued, 4u);
  EXPECT_EQ(state.published, 1u);
  outbox.takeBatch(taken, 0, 10);
  ASSERT_EQ(taken.size(), 4u);
  for (std::size_t i = 0; i < taken.size(); ++i)
    EXPECT_EQ(cycleOf(taken[i]), static_cast<std::int64_t>(i) + 2);
  EXPECT_TRUE(outbox.takeAnchors(dropped).has_value());
}

TEST(MqttOutbox, DrainWaitsForTheLastAcknowledgement) {
  MqttOutbox outbox(10, 5);
  EXPECT_TRUE(outbox.drain(std::chrono::milliseconds(0)));
  outbox.enqueue(raw(1));
  EXPECT_FALSE(outbox.drain(std::chrono::milliseconds(1)));
  std::deque<Outgoing> taken;
  outbox.takeBatch(taken, 0, 10);
  // The event has left the queue but is not yet acknowledged, so drain still has to wait for it.
  // Whether settled runs before or during the wait, the result is true; the ten seconds are only
  // an upper limit.
  std::thread acknowledger([&] { outbox.settled(1, false); });
  EXPECT_TRUE(outbox.drain(std::chrono::seconds(10)));
  acknowledger.join();
}

}  // namespace
}  // namespace velk
