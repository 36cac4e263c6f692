#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/solver/solve_pool.h"
#include "core/solver/worker_messages.h"

namespace velk {

// How many solves the worker has run and the CPU time they took together: tools put the
// minimisation's share of a run beside the rest. The time is estimated from every eighth solve,
// since reading a thread's CPU clock can cost as much as a small solve.
struct SolveTally {
  std::uint64_t solves = 0;
  std::int64_t nanos = 0;
};

// The solver worker: takes positioning requests, solves each with trilaterate and hands back a
// reply that names the request's id and holds the solution, one at a time and in the order the
// requests were sent.
//
// Every message to the main thread (the worker's port, each reply) reaches `deliver` as a task
// posted to `loop`, never as a direct call, so the main thread handles them between its other
// events exactly as it would replies from a thread.
//
// Threaded mode: one worker thread with its own queue of copied requests. It calls `loop.post`
// and `diagnostics.writeLine` from that thread, so both must be safe to call from another
// thread while the main thread runs (the application's loop binding and the stdout/captured
// diagnostics are). Inline mode: each request is solved at once on the caller's thread; nothing
// else runs on another thread, so any loop will do (tests, the command-line tool).
//
// With more than one solver thread the requests are solved on a pool of that many threads, and
// the replies still reach the main thread one at a time in the order the requests were sent, with
// the control message in its turn: what the main thread sees is the same for any number of
// threads. Inline mode then posts each reply's task when its request is sent, as one thread does,
// and the task waits for its solution; the virtual clock cannot move meanwhile, so every reply is
// handled at the same virtual time and between the same other tasks as with one thread.
//
// `loop` and `diagnostics` must outlive the worker. Tasks already posted keep their own copy of
// `deliver` and of the message, so they stay valid after the worker is gone (except that a port
// message then points at a destroyed worker; its owner stops using it first).
class SolverWorker final : public SolverInbox {
 public:
  enum class Mode { Threaded, Inline };
  using Deliver = std::function<void(WorkerMessage)>;
  // The local time stamped on replies ("start", "end"); the system clock unless replaced.
  using Clock = std::function<Timestamp()>;

  // Starts the worker and posts its port to the loop: the first message the main thread sees.
  // `threads`: how many threads solve (at least one; one is the single worker thread in threaded
  // mode, the caller's thread in inline mode).
  SolverWorker(Mode mode, EventLoop& loop, Deliver deliver, DiagnosticOutput& diagnostics,
               Clock clock = {}, std::size_t threads = 1);
  // Stops and joins the worker thread. Requests still queued are dropped.
  ~SolverWorker() override;
  SolverWorker(const SolverWorker&) = delete;
  SolverWorker& operator=(const SolverWorker&) = delete;

  void send(SolverRequest request) override;
  // A ping: writes "ISOLATE: IsolateReady" and posts the inbox again, in turn with the requests.
  void pingWorker() override;

  // The solves so far; may be read from any thread.
  SolveTally tally() const;

 private:
  struct Ping {};
  using Message = std::variant<Ping, SolverRequest>;

  void enqueue(Message message);
  void handle(Message message);
  // Solves and counts the solve; safe to call on several threads at once.
  SolverReply solveCounted(const SolverRequest& request);
  SolverReply solve(const AnchorPlacementRequest& request) const;
  SolverReply solve(const TagPositionRequest& request) const;
  void postToMain(WorkerMessage message);
  void postWhenSolved(std::shared_future<SolverReply> reply);
  void pingNow();
  void runThread();
  void runPooledThread();

  const Mode mode_;
  EventLoop& loop_;
  const Deliver deliver_;
  DiagnosticOutput& diagnostics_;
  const Clock clock_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Message> queue_;
  bool stopping_ = false;
  std::thread thread_;
  std::unique_ptr<SolvePool> pool_;  // with more than one thread

  std::atomic<std::uint64_t> solves_{0};
  std::atomic<std::uint64_t> timedSolves_{0};
  std::atomic<std::int64_t> timedNanos_{0};
};

}  // namespace velk
