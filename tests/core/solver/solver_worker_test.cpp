/*
 * Runs a solver worker in its inline and threaded modes and checks the messages it hands to the
 * main loop. Requests are built by small helpers, sent to the worker, solved, and come back as
 * loop tasks that append to a Recorder, so the recorder's list is the order the main thread sees.
 * The worker's own inbox pointer is expected first, then one reply per request in sending order,
 * with a further inbox pointer wherever a ping was sent. Expected results come from calling
 * trilaterate directly on the same input, so exact equality is asked for. Recorder, loop and
 * diagnostics are declared before the worker that uses them.
 */
#include "core/solver/solver_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/runtime/manual_loop.h"
#include "core/solver/trilateration.h"
#include "support/threaded_test_loop.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

// Distances are matched to these anchors by position, so a request needs exactly three of them to
// be solved.
const std::vector<AnchorLocation> kAnchors{{0, 0, 700}, {1000, 0, 700}, {0, 1000, 700}};

// The id a test gives request n: anything the worker must copy into its reply unchanged.
RequestId idOf(std::int64_t n) {
  // The offset keeps ids apart from cycle numbers and anchor indexes: request 5 has id 1005, so a
  // reply that carried the cycle instead would fail.
  return 1000 + static_cast<RequestId>(n);
}

// The shift changes only the first distance, which gives requests different inputs: with a shift
// of 6 it is 506. Replies swapped between two requests then differ in more than their id.
TagPositionRequest tagRequest(std::int64_t cycle, double shift = 0.0) {
  TagPositionRequest r;
  r.id = idOf(cycle);
  r.cycleId = cycle;
  r.start = Timestamp{} + 1s;
  r.anchorPositions = kAnchors;
  r.anchorDistances = {500.0 + shift, 806.0, 670.0};
  r.anchorIds = {"A00001", "A00002", "A00003"};
  r.tagId = "0A1BFF";
  r.slot = 1;
  r.resolves = 0;
  return r;
}

// The distances do not depend on the index, so anchor requests share one solution and their
// replies differ only by id.
AnchorPlacementRequest anchorRequest(int index) {
  AnchorPlacementRequest r;
  r.id = idOf(index);
  r.start = Timestamp{} + 2s;
  r.anchorPositions = kAnchors;
  r.anchorDistances = {700.0, 800.0, 900.0};
  r.anchorIndex = index;
  r.wrongAnchorCount = 0;
  return r;
}

// A clock that ticks one second per reading, so the order of the stamps is visible.
SolverWorker::Clock tickingClock() {
  // The counter is held by shared pointer so that copies of the clock go on counting together
  // instead of each starting at 100. It is a plain int, so readings must not overlap on several
  // threads.
  auto next = std::make_shared<int>(100);
  return [next] { return Timestamp{} + std::chrono::seconds((*next)++); };
}

// The callback from deliver() keeps a pointer to this object, so a Recorder must stay in place for
// as long as its loop may still run tasks.
struct Recorder {
  std::vector<WorkerMessage> messages;
  SolverWorker::Deliver deliver() {
    return [this](WorkerMessage m) { messages.push_back(std::move(m)); };
  }
  // The reply of that kind at position i; fails the test when it is of the other kind.
  template <class Kind = TagPositionReply>
  const Kind& reply(std::size_t i) const {
    // A missing position or an inbox pointer at i throws too, which also ends the test as failed.
    return std::get<Kind>(std::get<SolverReply>(messages.at(i)));
  }
  // A reply at position i gives false rather than an exception; only a position past the end
  // throws.
  bool isPort(std::size_t i, const SolverInbox* port) const {
    const auto* p = std::get_if<SolverInbox*>(&messages.at(i));
    return p != nullptr && *p == port;
  }
};

TEST(SolverWorkerInline, PortComesFirstThenRepliesInRequestOrderAsPostedTasks) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Recorder recorder;
  SolverWorker worker(SolverWorker::Mode::Inline, loop, recorder.deliver(), diagnostics,
                      tickingClock());
  TagPositionRequest tag = tagRequest(5);
  worker.send(tag);
  worker.send(anchorRequest(3));
  tag.anchorDistances.clear();  // the worker solved its own copy

  EXPECT_TRUE(recorder.messages.empty());  // nothing is delivered outside a loop task
  // One task for the inbox pointer and one for each of the two requests.
  EXPECT_EQ(loop.pendingTasks(), 3u);
  loop.runUntilIdle();

  ASSERT_EQ(recorder.messages.size(), 3u);
  EXPECT_TRUE(recorder.isPort(0, &worker));

  const TagPositionReply& tagReply = recorder.reply(1);
  EXPECT_EQ(tagReply.answers, idOf(5));
  // The expected value is built from a fresh request, because the list in tag was emptied above.
  EXPECT_EQ(tagReply.result, trilaterate(tagRequest(5).anchorDistances, kAnchors));
  // A tag reply says when solving started, then when it ended.
  EXPECT_EQ(tagReply.start, Timestamp{} + 100s);
  // The ticking clock gives 100 and 101 to the tag request, which leaves 102 as the single reading
  // for the anchor request below.
  EXPECT_EQ(tagReply.end, Timestamp{} + 101s);

  const auto& anchorReply = recorder.reply<AnchorPlacementReply>(2);
  EXPECT_EQ(anchorReply.answers, idOf(3));
  EXPECT_EQ(anchorReply.result, trilaterate(anchorRequest(3).anchorDistances, kAnchors));
  // An anchor request keeps the time it was made: the clock is read once, for its end.
  EXPECT_EQ(anchorReply.end, Timestamp{} + 102s);
}

TEST(SolverWorkerInline, APingWritesItsLineAndPostsTheInboxInTurn) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Recorder recorder;
  SolverWorker worker(SolverWorker::Mode::Inline, loop, recorder.deliver(), diagnostics);
  worker.send(tagRequest(1));
  worker.pingWorker();
  worker.send(tagRequest(2));
  loop.runUntilIdle();

  // One line for one ping: the inbox pointer posted at the start writes none.
  EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{"ISOLATE: IsolateReady"}));
  ASSERT_EQ(recorder.messages.size(), 4u);
  EXPECT_TRUE(recorder.isPort(0, &worker));
  EXPECT_EQ(recorder.reply(1).answers, idOf(1));
  EXPECT_TRUE(recorder.isPort(2, &worker));
  EXPECT_EQ(recorder.reply(3).answers, idOf(2));
}

// An unsolvable request must still be answered, or its sender would wait for a reply that never
// comes. Here two distances stand against three anchors, and the reply has three entries that are
// not numbers.
TEST(SolverWorkerInline, MismatchedListsComeBackWithoutNumbers) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Recorder recorder;
  SolverWorker worker(SolverWorker::Mode::Inline, loop, recorder.deliver(), diagnostics);
  TagPositionRequest bad = tagRequest(9);
  bad.anchorDistances.pop_back();
  worker.send(bad);
  loop.runUntilIdle();
  ASSERT_EQ(recorder.messages.size(), 2u);
  const TagPositionReply& reply = recorder.reply(1);
  EXPECT_EQ(reply.answers, idOf(9));
  ASSERT_EQ(reply.result.size(), 3u);
  EXPECT_TRUE(std::isnan(reply.result[0]));
}

// What the main thread sees of a mixed run (requests of both kinds, a ping between them): the
// kind of each message and the id or the solution it carries.
std::vector<std::string> seenOf(const Recorder& recorder, const SolverInbox* port) {
  // Pointers become the word "port" because each run has a worker at another address. Values are
  // written with six decimals, so smaller differences do not show.
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < recorder.messages.size(); ++i) {
    if (recorder.isPort(i, port)) {
      seen.push_back("port");
      continue;
    }
    const SolverReply& reply = std::get<SolverReply>(recorder.messages[i]);
    // Index 0 is the anchor alternative, so this label depends on the order of the types in
    // SolverReply.
    std::string text =
        std::to_string(answeredId(reply)) + (reply.index() == 0 ? " anchor" : " tag");
    std::visit(
        [&](const auto& kind) {
          for (double value : kind.result) text += " " + std::to_string(value);
        },
        reply);
    seen.push_back(text);
  }
  return seen;
}

// Requests 3, 7, 11 and so on are anchor requests. The ping follows request 5, so its message
// belongs between replies 5 and 6; with fewer than six requests no ping is sent.
void sendMixed(SolverWorker& worker, int requests) {
  for (int i = 0; i < requests; ++i) {
    worker.send(i % 4 == 3 ? SolverRequest{anchorRequest(i)}
                           : SolverRequest{tagRequest(i, i * 3.0)});
    if (i == 5) worker.pingWorker();
  }
}

TEST(SolverWorkerInline, AnyNumberOfThreadsPostsTheSameTasksAndDeliversTheSameReplies) {
  constexpr int kRequests = 40;
  std::vector<std::string> oneThread;
  // One thread has to come first, since its messages are the reference for the other counts.
  for (const std::size_t threads : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(threads);
    ManualLoop loop;
    CapturedDiagnostics diagnostics;
    Recorder recorder;
    SolverWorker worker(SolverWorker::Mode::Inline, loop, recorder.deliver(), diagnostics,
                        SolverWorker::Clock{}, threads);
    sendMixed(worker, kRequests);
    // Each reply's task is in the loop as soon as its request is sent, after the tasks before it.
    EXPECT_EQ(loop.pendingTasks(), kRequests + 2u);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{"ISOLATE: IsolateReady"}));
    loop.runUntilIdle();
    const std::vector<std::string> seen = seenOf(recorder, &worker);
    ASSERT_EQ(seen.size(), kRequests + 2u);
    if (threads == 1)
      oneThread = seen;
    else
      EXPECT_EQ(seen, oneThread);
    EXPECT_EQ(worker.tally().solves, static_cast<std::uint64_t>(kRequests));
  }
}

// The loop's tasks outlive the worker here. How many of the 300 requests get solved depends on
// timing, so the count is left open, but the replies must form an unbroken run from the first
// request.
TEST(SolverWorkerInline, TasksOfAPooledWorkerThatIsGoneDeliverOnlyWhatWasSolved) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Recorder recorder;
  {
    SolverWorker worker(SolverWorker::Mode::Inline, loop, recorder.deliver(), diagnostics,
                        SolverWorker::Clock{}, 3);
    for (int i = 0; i < 300; ++i) worker.send(tagRequest(i));
  }
  loop.runUntilIdle();  // no task waits for a request nobody will solve
  ASSERT_FALSE(recorder.messages.empty());
  // Only the kind of message is checked, as the worker it points to no longer exists.
  EXPECT_TRUE(std::holds_alternative<SolverInbox*>(recorder.messages.front()));
  for (std::size_t i = 1; i < recorder.messages.size(); ++i)
    EXPECT_EQ(recorder.reply(i).answers, idOf(static_cast<std::int64_t>(i - 1)));
}

TEST(SolverWorkerThreaded, RepliesArriveInRequestOrderWithTheSolutions) {
  for (const std::size_t threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    test::ThreadedTestLoop loop;
    CapturedDiagnostics diagnostics;
    Recorder recorder;
    SolverWorker worker(SolverWorker::Mode::Threaded, loop, recorder.deliver(), diagnostics,
                        SolverWorker::Clock{}, threads);
    constexpr int kRequests = 12;
    for (int i = 0; i < kRequests; ++i) {
      worker.send(i % 4 == 3 ? SolverRequest{anchorRequest(i)}
                             : SolverRequest{tagRequest(i, i * 3.0)});
      if (i == 5) worker.pingWorker();
    }
    // Generous: a lost reply fails the test instead of hanging it, also under sanitizers.
    ASSERT_TRUE(loop.runUntil([&] { return recorder.messages.size() == kRequests + 2; }, 60s));

    EXPECT_TRUE(recorder.isPort(0, &worker));
    // Message positions are counted apart from requests because the ping adds one: reply 5 is at
    // position 6, the ping's message at 7 and reply 6 at 8.
    std::size_t next = 1;
    for (int i = 0; i < kRequests; ++i) {
      SCOPED_TRACE(i);
      const SolverReply& reply = std::get<SolverReply>(recorder.messages.at(next++));
      EXPECT_EQ(answeredId(reply), idOf(i));
      if (i % 4 == 3) {
        const auto* anchor = std::get_if<AnchorPlacementReply>(&reply);
        ASSERT_NE(anchor, nullptr) << "an anchor request is answered by an anchor reply";
        EXPECT_EQ(anchor->result, trilaterate(anchorRequest(i).anchorDistances, kAnchors));
      } else {
        const auto* tag = std::get_if<TagPositionReply>(&reply);
        ASSERT_NE(tag, nullptr) << "a tag request is answered by a tag reply";
        EXPECT_EQ(tag->result, trilaterate(tagRequest(i, i * 3.0).anchorDistances, kAnchors));
        // Without a ticking clock the stamps are not predictable, and a quick solve may start and
        // end on the same reading.
        EXPECT_LE(tag->start, tag->end);
      }
      if (i == 5) {
        EXPECT_TRUE(recorder.isPort(next++, &worker));
      }
    }
    EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{"ISOLATE: IsolateReady"}));
  }
}

// Both destructors have to return with work still queued, once with the default thread count and
// once with four. The number of replies is not fixed, so only the first message is checked.
TEST(SolverWorkerThreaded, DestroyingWithQueuedRequestsStopsCleanly) {
  test::ThreadedTestLoop loop;
  CapturedDiagnostics diagnostics;
  Recorder recorder;
  {
    SolverWorker worker(SolverWorker::Mode::Threaded, loop, recorder.deliver(), diagnostics);
    for (int i = 0; i < 200; ++i) worker.send(tagRequest(i));
  }
  {
    SolverWorker pooled(SolverWorker::Mode::Threaded, loop, recorder.deliver(), diagnostics,
                        SolverWorker::Clock{}, 4);
    for (int i = 0; i < 200; ++i) pooled.send(tagRequest(i));
  }
  // Whatever was posted before the stop is still delivered in order, port first.
  ASSERT_TRUE(loop.runUntil([&] { return !recorder.messages.empty(); }, 60s));
  EXPECT_TRUE(std::holds_alternative<SolverInbox*>(recorder.messages.front()));
}

}  // namespace
}  // namespace velk
