#pragma once

#include <QDateTime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime/diagnostics.h"
#include "core/runtime/file_diagnostics.h"

namespace velk {

// The log file's place when --log is not given: velk/velk.log in the user's state directory.
std::optional<std::filesystem::path> defaultLogFile();

// The first line a run writes to its log: which session, started when, by which process (two
// windows may share one log).
std::string sessionStartLine(const std::optional<std::filesystem::path>& sessionFile,
                             const QDateTime& start, long long processId);

// Where the desktop app's diagnostic lines go. A live run writes thousands of lines per second,
// far too many for a terminal: they go to a log file (the default one, or --log FILE), and to the
// terminal only with "--log -", or when the file cannot be written (said once on standard error).
class AppLog {
 public:
  // `logOption`: --log as given, if it was.
  explicit AppLog(const std::optional<std::string>& logOption);
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  DiagnosticOutput& output();
  // The file the lines go to; nothing when they go to the terminal.
  std::optional<std::filesystem::path> file() const;

 private:
  StdoutDiagnostics terminal_;
  std::unique_ptr<FileDiagnostics> file_;
};

}  // namespace velk
