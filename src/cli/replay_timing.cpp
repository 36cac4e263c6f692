/*
 * Writes a benchmark's timing lines, pairing how far the stream has come with the CPU time used up
 * to then. tick decides whether a line is due, write fills in the columns, and drained adds its
 * own shorter line. tick has to run on the pipeline's thread, because write reads the CPU clock of
 * whichever thread calls it.
 */
#include "cli/replay_timing.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace velk::cli {
namespace {

double secondsOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

double processCpuSeconds() {
  return secondsOf(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuSeconds() {
  return secondsOf(CLOCK_THREAD_CPUTIME_ID);
}

ReplayTimingFile::ReplayTimingFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) {
    throw std::system_error(errno, std::generic_category(), "timing file '" + path + "'");
  }
  std::fputs("# stream_s cpu_s solves solve_s pipeline_cpu_s output_cpu_s\n", file_);
}

ReplayTimingFile::~ReplayTimingFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void ReplayTimingFile::setOutputCpu(std::function<double()> outputCpuSeconds) {
  outputCpuSeconds_ = std::move(outputCpuSeconds);
}

void ReplayTimingFile::tick(Micros streamTime, const SolveTally& solves, bool ended) {
  if (ended) {
    // Written whatever nextSecond_ says, so the last part of a second is recorded too.
    write("end " + std::to_string(static_cast<double>(streamTime.count()) * 1e-6), solves);
    std::fflush(file_);
    return;
  }
  const std::int64_t second = streamTime.count() / 1'000'000;
  if (second < nextSecond_) return;  // the common case: no clock read at all
  // Set from the second just seen: after a line at 15.2 s the next is due at 16 s, and a jump to
  // 18.4 s gives the single line "18", with none for 16 or 17.
  nextSecond_ = second + 1;
  write(std::to_string(second), solves);
}

void ReplayTimingFile::drained(std::uint64_t published) {
  std::fprintf(file_, "drained %.6f %s %llu\n", processCpuSeconds(), outputCpuText().c_str(),
               static_cast<unsigned long long>(published));
  std::fflush(file_);
}

void ReplayTimingFile::write(const std::string& when, const SolveTally& solves) {
  std::fprintf(file_, "%s %.6f %llu %.6f %.6f %s\n", when.c_str(), processCpuSeconds(),
               static_cast<unsigned long long>(solves.solves),
               static_cast<double>(solves.nanos) * 1e-9, threadCpuSeconds(),
               outputCpuText().c_str());
}

std::string ReplayTimingFile::outputCpuText() const {
  // Calling an empty std::function would throw.
  if (!outputCpuSeconds_) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", outputCpuSeconds_());
  return text;
}

}  // namespace velk::cli
