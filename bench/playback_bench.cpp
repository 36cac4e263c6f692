// Seeks and playback over a session file with the moment reader, as the desktop app's timeline
// uses it: the time to open the session (its time axis), random seeks (median and worst), and
// playback at 20x, where every display frame of 16.7 ms moves the moment on by 333 ms of session
// time (the share of a frame each step takes), with the process's peak memory.
//
//   playback_bench SESSION [--seeks N] [--frames N] [--seed S]
//
// Figures only; nothing here passes or fails.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/playback/session_moments.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// This thread's CPU time: unlike the wall clock, it leaves out the time the thread waited for a
// core (the machine is shared).
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SESSION [--seeks N] [--frames N] [--seed S]\n", argv[0]);
    return 2;
  }
  const std::string session = argv[1];
  int seeks = 100;
  int frames = 3000;
  unsigned seed = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--seeks")
      seeks = value;
    else if (option == "--frames")
      frames = value;
    else if (option == "--seed")
      seed = static_cast<unsigned>(value);
  }

  const auto openStart = Clock::now();
  velk::SessionMoments moments(session);
  const double openMs = millisSince(openStart);
  const std::int64_t duration = moments.durationMicros();
  std::printf("session: %zu cycles, %.1f s; opened (time axis loaded) in %.1f ms\n",
              moments.cycleCount(), static_cast<double>(duration) / 1e6, openMs);

  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> anyTime(0, duration);
  std::vector<double> seekMs;
  std::size_t shownPoints = 0;
  for (int i = 0; i < seeks; ++i) {
    const std::int64_t t = anyTime(random);
    const auto start = Clock::now();
    const velk::SessionMoment& moment = moments.seek(t);
    seekMs.push_back(millisSince(start));
    for (const auto& [id, tag] : moment.tags) shownPoints += tag.raw.size() + tag.track.size();
  }
  std::printf(
      "seek (10 s trail), %d random moments: median %.2f ms, p90 %.2f ms, worst %.2f ms "
      "(goals 50 / 200 ms); %.0f points a moment\n",
      seeks, quantile(seekMs, 0.5), quantile(seekMs, 0.9),
      *std::max_element(seekMs.begin(), seekMs.end()),
      static_cast<double>(shownPoints) / std::max(seeks, 1));

  // 20x: a display frame of 1/60 s moves the moment on by 20/60 s.
  constexpr double kFrameMs = 1000.0 / 60.0;
  constexpr std::int64_t kStepMicros = 20 * 1'000'000 / 60;
  std::vector<double> stepMs;
  std::vector<double> stepCpuMs;
  std::int64_t t = std::uniform_int_distribution<std::int64_t>(0, duration / 2)(random);
  moments.seek(t);
  for (int i = 0; i < frames && t + kStepMicros <= duration; ++i) {
    t += kStepMicros;
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    moments.advanceTo(t);
    stepCpuMs.push_back(threadCpuMs() - cpuStart);
    stepMs.push_back(millisSince(start));
  }
  const double worst = stepMs.empty() ? 0.0 : *std::max_element(stepMs.begin(), stepMs.end());
  std::printf(
      "20x playback, %zu steps of 333 ms: median %.3f ms (%.1f %% of a 16.7 ms frame), "
      "p99 %.3f ms (%.1f %%), worst %.3f ms (goal 4 ms)\n",
      stepMs.size(), quantile(stepMs, 0.5), 100.0 * quantile(stepMs, 0.5) / kFrameMs,
      quantile(stepMs, 0.99), 100.0 * quantile(stepMs, 0.99) / kFrameMs, worst);
  const auto over = std::count_if(stepMs.begin(), stepMs.end(), [](double ms) { return ms > 4.0; });
  std::printf("20x steps over 4 ms: %td of %zu\n", over, stepMs.size());
  std::printf("20x step, CPU time of the thread: median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
              quantile(stepCpuMs, 0.5), quantile(stepCpuMs, 0.99),
              stepCpuMs.empty() ? 0.0 : *std::max_element(stepCpuMs.begin(), stepCpuMs.end()));
  std::printf("peak memory: %.1f MB (goal 250 MB)\n",
              static_cast<double>(peakKilobytes()) / 1024.0);
  return 0;
}
