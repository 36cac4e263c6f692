/*
 * Declares the diagnostic options, finds contradictions among them and carries out the choice.
 * ChosenDiagnostics gathers lines in memory under a mutex and passes them to its stream when
 * enough have come together, at flush() and on destruction.
 */
#include "cli/diagnostic_choice.h"

#include <cerrno>
#include <system_error>

namespace velk::cli {
namespace {

// Tested after a line is added, so the buffer can pass it: 65530 bytes and a 20-character line
// make 65551, all written at once.
constexpr std::size_t kGatheredBytes = std::size_t{1} << 16;

}  // namespace

void declareDiagnosticOptions(CommandLine& line, DiagnosticChoice& choice) {
  line.flag("-q,--quiet", choice.quiet,
            "no diagnostic lines and no progress line; failures and warnings still go to "
            "standard error");
  line.flag("-v,--verbose", choice.verbose,
            "the trace lines as well (as --trace): one \"FIL_X length = N\" per visit of the "
            "track smoothing to a tag");
  line.fileOption("--log", "FILE", choice.logPath,
                  "append the diagnostic lines to FILE instead of standard output (--log "
                  "/dev/stderr keeps them apart from it)");
}

// Verbose with a log file is allowed. With all three options given, only the first clash is
// reported.
std::optional<std::string> contradiction(const DiagnosticChoice& choice) {
  if (choice.quiet && choice.verbose) return std::string("-q and -v cannot be used together");
  if (choice.quiet && !choice.logPath.empty())
    return std::string("-q and --log cannot be used together");
  return std::nullopt;
}

// Being quiet leaves file_ null, which turns writeLine() and flush() into no-ops. Only a log
// opened here is owned; stdout must stay open for the rest of the program.
ChosenDiagnostics::ChosenDiagnostics(const DiagnosticChoice& choice) {
  setTraces(choice.verbose);
  if (choice.quiet) return;
  if (choice.logPath.empty()) {
    file_ = stdout;
    return;
  }
  file_ = std::fopen(choice.logPath.c_str(), "a");
  if (file_ == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot open the log " + choice.logPath);
  }
  ownsFile_ = true;
}

// The gathered text is outside the stream's own buffer, so it must be handed over before fclose().
ChosenDiagnostics::~ChosenDiagnostics() {
  flush();
  if (ownsFile_) std::fclose(file_);
}

void ChosenDiagnostics::writeLine(std::string_view line) {
  // Read without the lock, as file_ does not change after construction.
  if (file_ == nullptr) return;
  std::lock_guard lock(mutex_);
  gathered_.append(line);
  gathered_.push_back('\n');
  if (gathered_.size() >= kGatheredBytes) writeGathered();
}

void ChosenDiagnostics::flush() {
  if (file_ == nullptr) return;
  std::lock_guard lock(mutex_);
  writeGathered();
  std::fflush(file_);
}

// The caller must hold mutex_; locking it again here would deadlock.
void ChosenDiagnostics::writeGathered() {
  if (gathered_.empty()) return;
  std::fwrite(gathered_.data(), 1, gathered_.size(), file_);
  gathered_.clear();
}

}  // namespace velk::cli
