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
};

// Standard output, flushed per line so that lines interleave sensibly with other output.
class StdoutDiagnostics final : public DiagnosticOutput {
 public:
  void writeLine(std::string_view line) override;

 private:
  std::mutex mutex_;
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
