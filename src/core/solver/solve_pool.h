#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/solver/worker_messages.h"

namespace velk {

// A fixed set of threads that solve requests in the order they are submitted, each into its own
// future: whoever holds the futures decides the order the answers are used in, so the answers
// are the same whatever the number of threads and whichever thread finishes first.
//
// Requests still queued when the pool goes are dropped: their futures report a broken promise.
class SolvePool {
 public:
  using Solve = std::function<SolverReply(const SolverRequest&)>;

  // `solve` is called on the pool's threads, several at once: it must be safe to call so.
  SolvePool(std::size_t threads, Solve solve);
  ~SolvePool();
  SolvePool(const SolvePool&) = delete;
  SolvePool& operator=(const SolvePool&) = delete;

  std::shared_future<SolverReply> submit(SolverRequest request);

 private:
  struct Job {
    SolverRequest request;
    std::promise<SolverReply> answer;
  };

  void run();

  const Solve solve_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The solver threads a run uses unless told otherwise: the machine's cores, at most 8 (beyond
// that the main thread's own work is the limit, not the solves).
std::size_t defaultSolverThreads();

}  // namespace velk
