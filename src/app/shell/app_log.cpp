/*
 * Picks where a run's diagnostic lines go, once, at construction, and words the line that opens a
 * run. AppLog holds a file sink only when it has a path; output() falls back to the terminal sink
 * otherwise.
 */
#include "app/shell/app_log.h"

#include <iostream>

#include "core/runtime/state_directory.h"

namespace velk {

std::optional<std::filesystem::path> defaultLogFile() {
  const auto state = userStateDirectory();
  if (!state) return std::nullopt;
  return *state / "velk" / "velk.log";
}

std::string sessionStartLine(const std::optional<std::filesystem::path>& sessionFile,
                             const QDateTime& start, long long processId) {
  return "velk started " + start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")).toStdString() +
         " (process " + std::to_string(processId) + "), session " +
         (sessionFile ? sessionFile->string() : std::string("in memory"));
}

AppLog::AppLog(const std::optional<std::string>& logOption) {
  // Leaving file_ null is what makes output() return the terminal.
  if (logOption && *logOption == "-") return;
  const std::optional<std::filesystem::path> path =
      logOption ? std::optional<std::filesystem::path>(*logOption) : defaultLogFile();
  if (!path) {
    std::cerr << "velk: no home directory for the log file (HOME is not set); diagnostic lines go "
                 "to the terminal\n";
    return;
  }
  // terminal_ is declared before file_, so it is already built here and is destroyed after the
  // file sink.
  file_ = std::make_unique<FileDiagnostics>(*path, terminal_, [](const std::string& problem) {
    std::cerr << "velk: " << problem << "; diagnostic lines go to the terminal instead\n";
  });
}

DiagnosticOutput& AppLog::output() {
  if (file_) return *file_;
  return terminal_;
}

std::optional<std::filesystem::path> AppLog::file() const {
  // A file sink can exist without writing to its file, so the pointer alone is not enough.
  if (!file_ || !file_->writingToFile()) return std::nullopt;
  return file_->path();
}

}  // namespace velk
