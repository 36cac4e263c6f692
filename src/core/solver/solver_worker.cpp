#include "core/solver/solver_worker.h"

#include <time.h>

#include <chrono>
#include <utility>

#include "core/runtime/thread_name.h"
#include "core/solver/trilateration.h"

namespace velk {
namespace {

constexpr std::uint64_t kTimedEvery = 8;

std::int64_t threadCpuNanos() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

SolverWorker::SolverWorker(Mode mode, EventLoop& loop, Deliver deliver,
                           DiagnosticOutput& diagnostics, Clock clock)
    : mode_(mode),
      loop_(loop),
      deliver_(std::move(deliver)),
      diagnostics_(diagnostics),
      clock_(clock ? std::move(clock) : Clock{[] { return std::chrono::system_clock::now(); }}) {
  // The start-up exchange: the main thread learns where to send requests before any reply.
  postToMain(static_cast<SolverInbox*>(this));
  if (mode_ == Mode::Threaded)
    thread_ = std::thread([this] {
      nameThisThread("solver");
      runThread();
    });
}

SolverWorker::~SolverWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SolverWorker::send(SolverRequest request) {
  enqueue(std::move(request));
}

void SolverWorker::pingWorker() {
  enqueue(Ping{});
}

void SolverWorker::enqueue(Message message) {
  if (mode_ == Mode::Inline) {
    handle(std::move(message));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
  }
  wake_.notify_one();
}

void SolverWorker::runThread() {
  for (;;) {
    Message message;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    handle(std::move(message));
  }
}

void SolverWorker::handle(Message message) {
  if (std::holds_alternative<Ping>(message)) {
    diagnostics_.writeLine("ISOLATE: IsolateReady");
    postToMain(static_cast<SolverInbox*>(this));
    return;
  }
  const SolverRequest& request = std::get<SolverRequest>(message);
  const bool timed = solves_.fetch_add(1, std::memory_order_relaxed) % kTimedEvery == 0;
  const std::int64_t started = timed ? threadCpuNanos() : 0;
  SolverReply reply = std::visit([this](const auto& kind) { return solve(kind); }, request);
  if (timed) {
    timedNanos_.fetch_add(threadCpuNanos() - started, std::memory_order_relaxed);
    timedSolves_.fetch_add(1, std::memory_order_relaxed);
  }
  postToMain(std::move(reply));
}

// The two kinds of reply carry their times differently: an anchor request keeps the time it was
// made; a tag reply says when solving started.
SolverReply SolverWorker::solve(const AnchorPlacementRequest& request) const {
  AnchorPlacementReply reply;
  reply.answers = request.id;
  reply.result = trilaterate(request.anchorDistances, request.anchorPositions);
  reply.end = clock_();
  return reply;
}

SolverReply SolverWorker::solve(const TagPositionRequest& request) const {
  TagPositionReply reply;
  reply.answers = request.id;
  reply.start = clock_();
  reply.result = trilaterate(request.anchorDistances, request.anchorPositions);
  reply.end = clock_();
  return reply;
}

SolveTally SolverWorker::tally() const {
  const std::uint64_t solves = solves_.load(std::memory_order_relaxed);
  const std::uint64_t timed = timedSolves_.load(std::memory_order_relaxed);
  const auto nanos = static_cast<double>(timedNanos_.load(std::memory_order_relaxed));
  if (timed == 0) return SolveTally{solves, 0};
  return SolveTally{solves, static_cast<std::int64_t>(nanos * static_cast<double>(solves) /
                                                      static_cast<double>(timed))};
}

void SolverWorker::postToMain(WorkerMessage message) {
  loop_.post([deliver = deliver_, message = std::move(message)]() mutable {
    if (deliver) deliver(std::move(message));
  });
}

}  // namespace velk
