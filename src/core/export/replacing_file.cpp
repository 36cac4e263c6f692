#include "core/export/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace velk {
namespace {

// The file a symbolic link points to, so that replacing it keeps the link.
std::filesystem::path resolved(const std::filesystem::path& target) {
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    const auto real = std::filesystem::weakly_canonical(target, ec);
    if (!ec) return real;
  }
  return target;
}

// A new file beside `target`, hidden and named so that no two writers (threads or processes)
// pick the same name. Created with the permissions any new file gets (0666 less the umask).
int createBeside(const std::filesystem::path& target, std::filesystem::path& created) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path directory =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    created = directory / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                           "-" + std::to_string(counter++));
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

[[noreturn]] void throwFor(int error, const std::string& action,
                           const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), action + " " + path.string());
}

}  // namespace

ReplacingFile::ReplacingFile(const std::filesystem::path& target) : target_(resolved(target)) {
  // The rename would put a regular file in the place of a pipe, a device or a socket (as root,
  // /dev/null itself): only a regular file, or none, is ever replaced.
  struct stat status {};
  if (::stat(target_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) throwFor(EISDIR, "Cannot write", target_);
    throw std::system_error(EINVAL, std::generic_category(),
                            "Cannot replace " + target_.string() + ", which is not a regular file");
  }
  const int fd = createBeside(target_, temporary_);
  if (fd < 0) throwFor(errno, "Cannot create a file beside", target_);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    throwFor(error, "Cannot open", target_);
  }
}

ReplacingFile::~ReplacingFile() {
  discard();
}

void ReplacingFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

void ReplacingFile::fail(int error, const char* action) {
  discard();
  throwFor(error != 0 ? error : EIO, action, target_);
}

void ReplacingFile::write(std::string_view text) {
  if (file_ == nullptr) fail(EBADF, "Cannot write");
  if (text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(errno, "Cannot write");
}

void ReplacingFile::commit() {
  if (file_ == nullptr) fail(EBADF, "Cannot write");
  errno = 0;
  // A full disk may show only when the buffered bytes go out, or when the disk is synced.
  if (std::fflush(file_) != 0) fail(errno, "Cannot write");
  if (::fsync(::fileno(file_)) != 0) fail(errno, "Cannot write");
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) fail(errno, "Cannot close");
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno, "Cannot replace");
  temporary_.clear();
}

void checkReplaceable(const std::filesystem::path& target) {
  ReplacingFile probe(target);  // creating the temporary file is the check; it is removed again
}

}  // namespace velk
