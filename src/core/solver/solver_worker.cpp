#include "core/solver/solver_worker.h"

#include <time.h>

#include <chrono>
#include <future>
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
                           DiagnosticOutput& diagnostics, Clock clock, std::size_t threads)
    : mode_(mode),
      loop_(loop),
      deliver_(std::move(deliver)),
      diagnostics_(diagnostics),
      clock_(clock ? std::move(clock) : Clock{[] { return std::chrono::system_clock::now(); }}) {
  // The start-up exchange: the main thread learns where to send requests before any reply.
  postToMain(static_cast<SolverInbox*>(this));
  if (threads > 1)
    pool_ = std::make_unique<SolvePool>(
        threads, [this](const SolverRequest& request) { return solveCounted(request); });
  if (mode_ == Mode::Threaded)
    thread_ = std::thread([this] {
      nameThisThread(pool_ ? "solver order" : "solver");
      if (pool_)
        runPooledThread();
      else
        runThread();
    });
}

SolverWorker::~SolverWorker() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  pool_.reset();  // before the tallies its threads count into
}

void SolverWorker::send(SolverRequest request) {
  enqueue(std::move(request));
}

void SolverWorker::pingWorker() {
  enqueue(Ping{});
}

void SolverWorker::enqueue(Message message) {
  if (mode_ == Mode::Inline && pool_) {
    // The reply's task takes its place in the loop now, as an inline solve's would.
    if (auto* request = std::get_if<SolverRequest>(&message))
      postWhenSolved(pool_->submit(std::move(*request)));
    else
      pingNow();
    return;
  }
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
      // Tested before the queue is touched, so stopping wins over waiting requests. One already
      // being solved is finished and its reply posted before the join returns.
      if (stopping_) return;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    handle(std::move(message));
  }
}

// Each message is handed on before the next is looked at, as in runThread; meanwhile the pool
// solves the requests behind it.
void SolverWorker::runPooledThread() {
  std::deque<std::variant<Ping, std::shared_future<SolverReply>>> owed;
  for (;;) {
    std::deque<Message> arrived;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || !owed.empty(); });
      if (stopping_) return;
      arrived.swap(queue_);
    }
    for (Message& message : arrived) {
      if (auto* request = std::get_if<SolverRequest>(&message))
        owed.emplace_back(pool_->submit(std::move(*request)));
      else
        owed.emplace_back(Ping{});
    }
    if (owed.empty()) continue;
    // Handled where it stands, then dropped: the oldest owed answer goes out first.
    if (auto* reply = std::get_if<std::shared_future<SolverReply>>(&owed.front())) {
      SolverReply solved = reply->get();
      owed.pop_front();
      postToMain(std::move(solved));
    } else {
      owed.pop_front();
      pingNow();
    }
  }
}

void SolverWorker::pingNow() {
  diagnostics_.writeLine("ISOLATE: IsolateReady");
  postToMain(static_cast<SolverInbox*>(this));
}

void SolverWorker::handle(Message message) {
  if (std::holds_alternative<Ping>(message)) {
    pingNow();
    return;
  }
  postToMain(solveCounted(std::get<SolverRequest>(message)));
}

SolverReply SolverWorker::solveCounted(const SolverRequest& request) {
  const bool timed = solves_.fetch_add(1, std::memory_order_relaxed) % kTimedEvery == 0;
  const std::int64_t started = timed ? threadCpuNanos() : 0;
  SolverReply reply = std::visit([this](const auto& kind) { return solve(kind); }, request);
  if (timed) {
    timedNanos_.fetch_add(threadCpuNanos() - started, std::memory_order_relaxed);
    timedSolves_.fetch_add(1, std::memory_order_relaxed);
  }
  return reply;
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
  // Scales the timed sample up to all solves: 3 timed solves of 600 ns together, out of 20, give
  // 600 * 20 / 3 = 4000 ns.
  return SolveTally{solves, static_cast<std::int64_t>(nanos * static_cast<double>(solves) /
                                                      static_cast<double>(timed))};
}

void SolverWorker::postWhenSolved(std::shared_future<SolverReply> reply) {
  loop_.post([deliver = deliver_, reply = std::move(reply)] {
    SolverReply solved;
    try {
      solved = reply.get();
    } catch (const std::future_error&) {
      return;  // the worker went before solving it: dropped, as a queued request is
    }
    if (deliver) deliver(WorkerMessage{std::move(solved)});
  });
}

void SolverWorker::postToMain(WorkerMessage message) {
  loop_.post([deliver = deliver_, message = std::move(message)]() mutable {
    if (deliver) deliver(std::move(message));
  });
}

}  // namespace velk
