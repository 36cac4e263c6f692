#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/runtime/diagnostics.h"

namespace velk {

// How a log file grows and how often it reaches the disk.
struct LogFileLimits {
  // Past this size the file becomes "<name>.1" (replacing the older one) and a new one starts.
  std::uintmax_t rotateBytes = 64u << 20;
  // Lines wait in memory at most this long before they are written.
  std::chrono::milliseconds flushInterval{250};
  // A buffer this full is written at once, whatever the interval.
  std::size_t bufferBytes = 1u << 20;
};

// Appends diagnostic lines to a log file. A live run writes thousands of lines per second from
// the UI thread and others: writers only append to a buffer in memory, and a thread of its own
// writes the buffer a few times per second (and on flush() and destruction), so that no writer
// waits for the disk. Each line is written whole, exactly as given, followed by a newline.
//
// When the file cannot be opened or written, `onProblem` is told once, in one line, and every line
// from then on goes to `fallback` instead; nothing is lost.
class FileDiagnostics final : public DiagnosticOutput {
 public:
  using ProblemReport = std::function<void(const std::string& problem)>;

  // Creates the file's directory if needed and appends to the file.
  FileDiagnostics(std::filesystem::path path, DiagnosticOutput& fallback, ProblemReport onProblem,
                  LogFileLimits limits = {});
  ~FileDiagnostics() override;
  FileDiagnostics(const FileDiagnostics&) = delete;
  FileDiagnostics& operator=(const FileDiagnostics&) = delete;

  void writeLine(std::string_view line) override;
  // Writes every line written so far to the file now.
  void flush();

  const std::filesystem::path& path() const { return path_; }
  // The older half of the log, kept by rotation.
  std::filesystem::path rotatedPath() const;
  // False once the lines go to the fallback.
  bool writingToFile() const;

 private:
  void runFlusher();
  // The io lock is held for these. A problem is one line naming the file and the reason.
  std::optional<std::string> openFile();
  void writeChunk(std::string_view chunk);
  std::size_t writeAll(std::string_view bytes);  // how many bytes reached the file
  std::optional<std::string> rotate();
  // Tells the problem once and sends `unwritten` and every line from now on to the fallback.
  void giveUp(const std::string& problem, std::string_view unwritten);

  const std::filesystem::path path_;
  DiagnosticOutput& fallback_;
  ProblemReport onProblem_;
  const LogFileLimits limits_;

  // Writers and the flusher share the buffer.
  mutable std::mutex bufferMutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool stopping_ = false;
  bool failed_ = false;  // lines go straight to the fallback

  // Whoever writes the buffer to the file holds this first, so chunks reach the file in order.
  std::mutex ioMutex_;
  int fd_ = -1;
  std::uintmax_t fileBytes_ = 0;

  std::thread flusher_;
};

}  // namespace velk
