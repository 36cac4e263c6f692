#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Where the system's diagnostic lines go: progress lines and failures, one text line each.
class DiagnosticOutput {
 public:
  virtual ~DiagnosticOutput() = default;
  virtual void writeLine(std::string_view line) = 0;

  // Whether trace lines are wanted: the lines written per visit of a pass (the smoothing's
  // "FIL_X length = N"), millions per minute in a large installation. Off by default; then they
  // are neither formatted nor written. Set before the output is handed to the stages.
  bool traces() const { return traces_; }
  void setTraces(bool on) { traces_ = on; }

 private:
  bool traces_ = false;
};

// Standard output. Flushed per line by default, so that lines interleave sensibly with other
// output of a live program; a batch run (a replay writes millions of lines) gathers lines and
// hands them to the C library in large pieces, and flushes them at flush() and at the end.
class StdoutDiagnostics final : public DiagnosticOutput {
 public:
  explicit StdoutDiagnostics(bool flushEachLine = true) : flushEachLine_(flushEachLine) {}
  ~StdoutDiagnostics() override;
  void writeLine(std::string_view line) override;
  // Everything written so far reaches standard output (before whatever is printed next).
  void flush();

 private:
  void writeGathered();

  std::mutex mutex_;
  bool flushEachLine_;
  std::string gathered_;  // lines not yet handed to stdout (batch runs)
};

// Keeps every line in memory; tests read them back.
class CapturedDiagnostics final : public DiagnosticOutput {
 public:
  void writeLine(std::string_view line) override;
  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Drops every line (benchmarks).
class NullDiagnostics final : public DiagnosticOutput {
 public:
  void writeLine(std::string_view) override {}
};

}  // namespace velk
