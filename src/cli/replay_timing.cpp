#include "cli/replay_timing.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace velk::cli {

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ReplayTimingFile::ReplayTimingFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) {
    throw std::system_error(errno, std::generic_category(), "timing file '" + path + "'");
  }
  std::fputs("# stream_s cpu_s solves solve_s\n", file_);
}

ReplayTimingFile::~ReplayTimingFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void ReplayTimingFile::tick(Micros streamTime, const SolveTally& solves, bool ended) {
  if (ended) {
    write("end " + std::to_string(static_cast<double>(streamTime.count()) * 1e-6), solves);
    std::fflush(file_);
    return;
  }
  const std::int64_t second = streamTime.count() / 1'000'000;
  if (second < nextSecond_) return;  // the common case: no clock read at all
  nextSecond_ = second + 1;
  write(std::to_string(second), solves);
}

void ReplayTimingFile::write(const std::string& when, const SolveTally& solves) {
  std::fprintf(file_, "%s %.6f %llu %.6f\n", when.c_str(), processCpuSeconds(),
               static_cast<unsigned long long>(solves.solves),
               static_cast<double>(solves.nanos) * 1e-9);
}

}  // namespace velk::cli
