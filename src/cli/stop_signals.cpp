#include "cli/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace velk::cli {
namespace {

// Touched by the handler, so lock-free atomics only; the handler may run on any thread.
std::atomic<int> lastSignal{0};
std::atomic<int> signalCount{0};
std::atomic<int> wakeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void recordStopSignal(int signal) {
  const int savedErrno = errno;
  lastSignal.store(signal);
  signalCount.fetch_add(1);
  const int wake = wakeWriteEnd.load();
  if (wake >= 0) {
    const char byte = 1;
    // A full pipe already wakes the poller; nothing else can go wrong worth telling here.
    [[maybe_unused]] const ssize_t written = ::write(wake, &byte, 1);
  }
  errno = savedErrno;
}

int wakeReadEnd = -1;

void openWakePipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then stops are seen by polling only
    wakeReadEnd = ends[0];
    wakeWriteEnd.store(ends[1]);
  });
}

struct sigaction previous[sizeof kStopSignals / sizeof kStopSignals[0]];

}  // namespace

StopSignals::StopSignals() {
  openWakePipe();
  struct sigaction action {};
  action.sa_handler = recordStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes (SQLite's among them) go on as if nothing had come.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    ::sigaction(kStopSignals[i], &action, &previous[i]);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    ::sigaction(kStopSignals[i], &previous[i], nullptr);
}

int StopSignals::stopSignal() {
  return lastSignal.load();
}

int StopSignals::stopCount() {
  return signalCount.load();
}

int StopSignals::descriptor() {
  openWakePipe();
  return wakeReadEnd;
}

void ignoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

bool standardOutputClosed() {
  // A pipe or socket whose reader has gone polls as an error, before or after a write failed on
  // it; a file, a terminal or a closed descriptor never does.
  pollfd out{STDOUT_FILENO, 0, 0};
  if (::poll(&out, 1, 0) < 0) return false;
  return (out.revents & POLLERR) != 0;
}

}  // namespace velk::cli
