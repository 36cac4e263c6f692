/*
 * Runs posted tasks and due timers on the calling thread, while other threads may post under the
 * mutex. Both run functions draw their work from takeDue and release the lock before running it.
 */
#include "cli/wall_clock_loop.h"

namespace velk::cli {

void WallClockLoop::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WallClockLoop::postDelayed(Micros delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    // Due times are whole microseconds since start_, the same scale as now(), so takeDue can
    // compare them directly.
    const std::int64_t due =
        (std::chrono::steady_clock::now() - start_ + delay) / std::chrono::microseconds(1);
    timers_.emplace(std::pair{due, nextTimer_++}, std::move(task));
  }
  wake_.notify_one();
}

Micros WallClockLoop::now() const {
  return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_);
}

Task WallClockLoop::takeDue(std::unique_lock<std::mutex>&) {
  // The map is sorted by due time, so its first entry decides; a due timer goes ahead of queued
  // tasks.
  if (!timers_.empty() && timers_.begin()->first.first <= now().count()) {
    Task task = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    return task;
  }
  if (!tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }
  return {};
}

void WallClockLoop::runPending() {
  std::unique_lock lock(mutex_);
  // Only what is there now: tasks posted by these run on the next call.
  std::size_t left = tasks_.size() + timers_.size();
  while (left-- > 0) {
    Task task = takeDue(lock);
    if (!task) break;
    // A task may itself post to this loop, which would deadlock if the mutex were still held.
    lock.unlock();
    task();
    lock.lock();
  }
}

void WallClockLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds slice) {
  while (!done()) {
    std::unique_lock lock(mutex_);
    Task task = takeDue(lock);
    if (!task) {
      auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(slice);
      if (!timers_.empty()) {
        const auto due = start_ + std::chrono::microseconds(timers_.begin()->first.first);
        // Sleeps no longer than the next timer allows: with a 100 ms slice and a timer due in 30
        // ms, it waits 30 ms.
        wait = std::min(wait, due - std::chrono::steady_clock::now());
      }
      if (wait > std::chrono::steady_clock::duration::zero())
        wake_.wait_for(lock, wait, [this] { return !tasks_.empty(); });
      continue;
    }
    lock.unlock();
    task();
  }
}

}  // namespace velk::cli
