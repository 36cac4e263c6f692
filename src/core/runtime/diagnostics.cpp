#include "core/runtime/diagnostics.h"

#include <cstdio>

namespace velk {

StdoutDiagnostics::~StdoutDiagnostics() {
  std::fflush(stdout);
}

void StdoutDiagnostics::writeLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  if (flushEachLine_) std::fflush(stdout);
}

void CapturedDiagnostics::writeLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> CapturedDiagnostics::lines() const {
  std::lock_guard lock(mutex_);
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
