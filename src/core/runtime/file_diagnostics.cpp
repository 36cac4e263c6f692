/*
 * Buffers log lines in memory and appends them to a file, which is renamed and replaced by a new
 * one when it reaches its size limit. Writers add to the buffer under bufferMutex_; the flusher
 * thread, or a writer that finds the buffer far too full, takes the whole buffer and writes it
 * under ioMutex_. Where both mutexes are held, ioMutex_ is taken first. The first failure to open,
 * write or rotate is final, and later lines go to the fallback output.
 */
#include "core/runtime/file_diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velk {
namespace {

// Hands every line of `text` (lines ending in a newline) to `output`.
void writeLines(std::string_view text, DiagnosticOutput& output) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    output.writeLine(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string reason(int error) {
  return std::strerror(error);
}

}  // namespace

FileDiagnostics::FileDiagnostics(std::filesystem::path path, DiagnosticOutput& fallback,
                                 ProblemReport onProblem, LogFileLimits limits)
    : path_(std::move(path)),
      fallback_(fallback),
      onProblem_(std::move(onProblem)),
      limits_(limits) {
  std::lock_guard io(ioMutex_);
  if (const auto problem = openFile()) {
    // No flusher is started without a file; writeLine then passes each line straight on.
    giveUp(*problem, {});
    return;
  }
  flusher_ = std::thread([this] { runFlusher(); });
}

FileDiagnostics::~FileDiagnostics() {
  {
    std::lock_guard lock(bufferMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  // The flusher leaves its loop without writing once stopping_ is set, so the last lines are
  // written here, after the join.
  flush();
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path FileDiagnostics::rotatedPath() const {
  std::filesystem::path rotated = path_;
  rotated += ".1";
  return rotated;
}

bool FileDiagnostics::writingToFile() const {
  std::lock_guard lock(bufferMutex_);
  return !failed_;
}

void FileDiagnostics::writeLine(std::string_view line) {
  std::size_t buffered = 0;
  {
    std::lock_guard lock(bufferMutex_);
    if (failed_) {
      // Still under the lock, so this line cannot overtake the buffered lines that giveUp is
      // handing over.
      fallback_.writeLine(line);
      return;
    }
    pending_.append(line);
    pending_.push_back('\n');
    buffered = pending_.size();
  }
  if (buffered < limits_.bufferBytes) return;
  wake_.notify_one();
  // The flusher cannot keep up (a slow disk): the writer waits its turn and writes, so memory
  // stays bounded.
  if (buffered >= 8 * limits_.bufferBytes) flush();
}

void FileDiagnostics::flush() {
  std::lock_guard io(ioMutex_);
  std::string chunk;
  {
    std::lock_guard lock(bufferMutex_);
    if (failed_ || pending_.empty()) return;
    // Swapping keeps bufferMutex_ only briefly, so writers do not wait for the disk, while
    // ioMutex_ keeps the chunks in order.
    chunk.swap(pending_);
  }
  writeChunk(chunk);
}

void FileDiagnostics::runFlusher() {
  std::unique_lock lock(bufferMutex_);
  while (!stopping_) {
    wake_.wait_for(lock, limits_.flushInterval,
                   [this] { return stopping_ || pending_.size() >= limits_.bufferBytes; });
    if (stopping_ || failed_ || pending_.empty()) continue;
    // flush takes bufferMutex_ itself, so keeping it here would deadlock.
    lock.unlock();
    flush();
    lock.lock();
  }
}

std::optional<std::string> FileDiagnostics::openFile() {
  std::error_code ec;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return "cannot open the log file " + path_.string() + ": " + reason(errno);
  struct stat status {};
  // An existing file is continued, so its present size counts towards the rotation limit.
  fileBytes_ = ::fstat(fd_, &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
  return std::nullopt;
}

void FileDiagnostics::writeChunk(std::string_view chunk) {
  while (!chunk.empty()) {
    // With a limit of 100 and 90 bytes in the file, room is 10. A last newline at index 7 lets 8
    // bytes go; no newline within the first 10 bytes forces a rotation.
    const std::uintmax_t room =
        fileBytes_ < limits_.rotateBytes ? limits_.rotateBytes - fileBytes_ : 0;
    std::size_t take = chunk.size();
    if (take > room) {
      // Whole lines only: each file starts and ends at a line's boundary.
      const std::size_t lastFitting = room > 0 ? chunk.rfind('\n', room - 1) : std::string::npos;
      if (lastFitting != std::string_view::npos) {
        take = lastFitting + 1;
      } else if (fileBytes_ == 0) {
        take = chunk.find('\n') + 1;  // a line longer than the limit has a file to itself
      } else {
        if (const auto problem = rotate()) {
          giveUp(*problem, chunk);
          return;
        }
        // Nothing has been written yet; the same chunk is measured again against the new file.
        continue;
      }
    }
    const std::size_t written = writeAll(chunk.substr(0, take));
    if (written < take) {
      const int error = errno != 0 ? errno : EIO;
      // What did not reach the file goes to the fallback, from the start of its line.
      const std::size_t lineStart = written == 0 ? 0 : chunk.rfind('\n', written - 1) + 1;
      // If 12 bytes were written and the last newline among them is at index 7, the fallback
      // starts at index 8. The cut line then stands in part in the file and whole in the fallback.
      giveUp("cannot write the log file " + path_.string() + ": " + reason(error),
             chunk.substr(lineStart));
      return;
    }
    fileBytes_ += take;
    chunk.remove_prefix(take);
  }
}

std::size_t FileDiagnostics::writeAll(std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write that returns 0 sets no error; clearing errno keeps an old one from being reported,
    // and writeChunk then uses EIO.
    errno = 0;
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

std::optional<std::string> FileDiagnostics::rotate() {
  ::close(fd_);
  // Marks the descriptor as closed, so that giveUp does not close it again if the rename fails.
  fd_ = -1;
  std::error_code ec;
  // An earlier rotated file is replaced, so one old file is kept at most.
  std::filesystem::rename(path_, rotatedPath(), ec);
  if (ec) return "cannot rotate the log file " + path_.string() + ": " + ec.message();
  return openFile();
}

void FileDiagnostics::giveUp(const std::string& problem, std::string_view unwritten) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // ioMutex_ is held during this call, so the callback must not call flush().
  if (onProblem_) onProblem_(problem);
  // Under the buffer's lock, so that the lines still buffered reach the fallback before any
  // line written from now on.
  std::lock_guard lock(bufferMutex_);
  failed_ = true;
  // The unwritten part was taken from the buffer before the pending lines came in, so it goes
  // first.
  writeLines(unwritten, fallback_);
  writeLines(pending_, fallback_);
  pending_.clear();
}

}  // namespace velk
