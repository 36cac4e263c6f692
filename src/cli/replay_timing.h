#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/runtime/event_loop.h"
#include "core/solver/solver_worker.h"

namespace velk::cli {

// Writes, for `velk-cli replay --timing FILE`, the process's CPU time as the stream goes by: one
// line each time the stream's clock passes a whole second, and one at the end of input, so that
// a benchmark can tell the cost of one stretch of the stream from another's (does a long capture
// slow down as the table grows?) and how much of it the solver's minimisations took.
//
//   # stream_s cpu_s solves solve_s pipeline_cpu_s output_cpu_s
//   15 0.034120 0 0.000000 0.030100 0.001200
//   ...
//   end 60.012345 1.234567 30012 0.456789 1.150000 0.061000
//   drained 1.301234 0.070000 127000
//
// stream_s: the stream's clock (whole seconds, or its exact time on the "end" line); cpu_s: user
// plus system time of the process so far; solves and solve_s: minimisations run so far and their
// time together; pipeline_cpu_s: the CPU time of the pipeline's own thread (the one that calls
// tick); output_cpu_s: the live output's thread, "-" without live output. The "drained" line,
// written once the live output has handed everything to the broker (or given up), holds the
// process's and the live output thread's CPU time then (the output's whole cost, the tail it
// sends after the end of input included) and the messages it published. Standard output is
// untouched.
class ReplayTimingFile {
 public:
  // Throws std::system_error naming the path when it cannot be created.
  explicit ReplayTimingFile(const std::string& path);
  ~ReplayTimingFile();
  ReplayTimingFile(const ReplayTimingFile&) = delete;
  ReplayTimingFile& operator=(const ReplayTimingFile&) = delete;

  // The CPU seconds of the live output's thread so far; without one the column holds "-".
  void setOutputCpu(std::function<double()> outputCpuSeconds);

  void tick(Micros streamTime, const SolveTally& solves, bool ended);
  // The "drained" line.
  void drained(std::uint64_t published);

 private:
  // `when` is the line's first field (or fields, for the end line).
  void write(const std::string& when, const SolveTally& solves);
  std::string outputCpuText() const;

  std::FILE* file_ = nullptr;
  std::int64_t nextSecond_ = 0;
  std::function<double()> outputCpuSeconds_;
};

// User plus system CPU time of this process, in seconds.
double processCpuSeconds();

// CPU time of the calling thread, in seconds.
double threadCpuSeconds();

}  // namespace velk::cli
