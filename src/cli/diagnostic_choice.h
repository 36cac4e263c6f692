#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "core/runtime/diagnostics.h"

namespace velk::cli {

// Where a command's diagnostic lines go, as its command line chose: standard output (the
// default, as they always have), a log file, or nowhere; and whether the trace lines come too.
struct DiagnosticChoice {
  bool quiet = false;    // -q, --quiet: no diagnostic lines, no progress line
  bool verbose = false;  // -v, --verbose: the trace lines as well
  std::string logPath;   // --log FILE: appended to FILE instead of standard output
};

// Declares -q/--quiet, -v/--verbose and --log FILE.
void declareDiagnosticOptions(CommandLine& line, DiagnosticChoice& choice);
// The usage error of a choice that contradicts itself (-q with -v or --log).
std::optional<std::string> contradiction(const DiagnosticChoice& choice);

// The diagnostic output chosen. Lines are gathered and handed on in large pieces (a replay
// writes millions), and flushed at flush() and at the end.
class ChosenDiagnostics final : public DiagnosticOutput {
 public:
  // Opens the log file for appending. Throws std::system_error naming it.
  explicit ChosenDiagnostics(const DiagnosticChoice& choice);
  ~ChosenDiagnostics() override;
  ChosenDiagnostics(const ChosenDiagnostics&) = delete;
  ChosenDiagnostics& operator=(const ChosenDiagnostics&) = delete;

  void writeLine(std::string_view line) override;
  // Everything written so far reaches its file (before whatever is printed next).
  void flush();

 private:
  void writeGathered();

  std::mutex mutex_;
  std::FILE* file_ = nullptr;  // nullptr: quiet
  bool ownsFile_ = false;
  std::string gathered_;
};

}  // namespace velk::cli
