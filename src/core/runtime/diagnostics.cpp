/*
 * Writes diagnostic lines to standard output, one by one or gathered into larger pieces, or keeps
 * them in memory to be read back. Each object guards its lines with its own mutex, so lines
 * written through it from several threads do not mix.
 */
#include "core/runtime/diagnostics.h"

#include <cstdio>

namespace velk {

namespace {

// Gathered lines are handed over in pieces of about this size.
constexpr std::size_t kGatheredBytes = std::size_t{1} << 16;

}  // namespace

StdoutDiagnostics::~StdoutDiagnostics() {
  flush();
}

void StdoutDiagnostics::writeLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (flushEachLine_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return;
  }
  gathered_.append(line);
  gathered_.push_back('\n');
  if (gathered_.size() >= kGatheredBytes) writeGathered();
}

void StdoutDiagnostics::flush() {
  std::lock_guard lock(mutex_);
  writeGathered();
  std::fflush(stdout);
}

// The caller must hold mutex_. Taking it here would deadlock, since writeLine and flush already
// own it and std::mutex is not recursive.
void StdoutDiagnostics::writeGathered() {
  if (gathered_.empty()) return;
  std::fwrite(gathered_.data(), 1, gathered_.size(), stdout);
  gathered_.clear();
}

void CapturedDiagnostics::writeLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> CapturedDiagnostics::lines() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so later writes do not change what the caller holds.
  return lines_;
}

bool CapturedDiagnostics::contains(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void CapturedDiagnostics::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace velk
