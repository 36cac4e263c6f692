/*
 * Feeds worker threads from one mutex-guarded queue. submit() queues a job and wakes a thread;
 * run() pops under the lock but solves outside it, so solves overlap. The destructor waits for
 * solves already under way.
 */
#include "core/solver/solve_pool.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/runtime/thread_name.h"

namespace velk {

SolvePool::SolvePool(std::size_t threads, Solve solve) : solve_(std::move(solve)) {
  threads_.reserve(std::max<std::size_t>(threads, 1));
  // Zero threads becomes one, or no future would ever be answered.
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
    threads_.emplace_back([this] {
      nameThisThread("solver");
      run();
    });
}

SolvePool::~SolvePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::shared_future<SolverReply> SolvePool::submit(SolverRequest request) {
  Job job{std::move(request), {}};
  // Taken before the job, promise included, moves into the queue.
  std::shared_future<SolverReply> answer = job.answer.get_future().share();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return answer;
}

void SolvePool::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tested before the queue, so stopping leaves queued jobs unsolved.
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      job.answer.set_value(solve_(job.request));
    } catch (...) {
      // An exception leaving the thread would end the process; the future's holder gets it
      // instead.
      job.answer.set_exception(std::current_exception());
    }
  }
}

std::size_t defaultSolverThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency() may report 0, which becomes 1; 16 becomes 8.
  return std::clamp<std::size_t>(cores, 1, 8);
}

}  // namespace velk
