#include "core/store/session_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace velk {
namespace {

struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileKey&) const = default;
};

std::optional<FileKey> keyOfPath(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileKey{status.st_dev, status.st_ino};
}

[[noreturn]] void throwFileError(int error, const std::filesystem::path& path,
                                 const std::string& what) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

}  // namespace

// One open descriptor per session file and process, shared by every connection of the process
// to that file (see useSessionFile).
class SessionFileUse {
 public:
  SessionFileUse(int descriptor, FileKey key, std::filesystem::path path)
      : descriptor_(descriptor), key_(key), path_(std::move(path)) {}
  ~SessionFileUse() {
    ::close(descriptor_);
    for (const int spare : spares_) ::close(spare);
  }
  SessionFileUse(const SessionFileUse&) = delete;
  SessionFileUse& operator=(const SessionFileUse&) = delete;

  int descriptor() const { return descriptor_; }
  FileKey key() const { return key_; }
  const std::filesystem::path& path() const { return path_; }
  // A descriptor opened for the same file in a race; closed only with this one (see above).
  void keepSpare(int descriptor) { spares_.push_back(descriptor); }

  bool writing = false;  // guarded by the registry's mutex

 private:
  int descriptor_;
  FileKey key_;
  std::filesystem::path path_;
  std::vector<int> spares_;
};

namespace {

// Never destroyed: a lock handed over may be released while the process exits.
struct Registry {
  std::mutex mutex;
  std::map<FileKey, std::weak_ptr<SessionFileUse>> files;
  std::map<FileKey, SessionWriteLock> handedOver;
};

Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

// The shared descriptor of `path`, opened when this process has none. The registry's mutex is
// held by the caller.
std::shared_ptr<SessionFileUse> openUseLocked(const std::filesystem::path& path, bool create) {
  Registry& files = registry();
  if (const std::optional<FileKey> key = keyOfPath(path)) {
    if (auto found = files.files[*key].lock()) return found;
  }
  const int descriptor = create ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)
                                : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throwFileError(errno, path, "cannot open");
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    throwFileError(error, path, "cannot read the status of");
  }
  const FileKey key{status.st_dev, status.st_ino};
  std::weak_ptr<SessionFileUse>& slot = files.files[key];
  if (auto found = slot.lock()) {
    found->keepSpare(descriptor);
    return found;
  }
  auto use = std::make_shared<SessionFileUse>(descriptor, key, path);
  slot = use;
  // Entries of files no longer in use are dropped on the way.
  std::erase_if(files.files, [](const auto& entry) { return entry.second.expired(); });
  return use;
}

}  // namespace

std::shared_ptr<void> useSessionFile(const std::filesystem::path& path) {
  std::lock_guard guard(registry().mutex);
  return openUseLocked(path, /*create=*/false);
}

SessionWriteLock::SessionWriteLock(std::shared_ptr<SessionFileUse> file) : file_(std::move(file)) {}

SessionWriteLock::SessionWriteLock(SessionWriteLock&& other) noexcept
    : file_(std::move(other.file_)) {}

SessionWriteLock& SessionWriteLock::operator=(SessionWriteLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

SessionWriteLock::~SessionWriteLock() {
  release();
}

void SessionWriteLock::release() noexcept {
  if (!file_) return;
  std::lock_guard guard(registry().mutex);
  ::flock(file_->descriptor(), LOCK_UN);
  file_->writing = false;
  file_.reset();
}

const std::filesystem::path& SessionWriteLock::path() const {
  return file_->path();
}

SessionWriteLock SessionWriteLock::acquire(const std::filesystem::path& path) {
  Registry& files = registry();
  std::lock_guard guard(files.mutex);
  if (const std::optional<FileKey> key = keyOfPath(path)) {
    const auto handed = files.handedOver.find(*key);
    if (handed != files.handedOver.end()) {
      SessionWriteLock lock = std::move(handed->second);
      files.handedOver.erase(handed);
      return lock;
    }
  }
  // A file replaced between the open and the lock would leave us holding a lock on the old one:
  // the path is checked again under the lock.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::shared_ptr<SessionFileUse> use = openUseLocked(path, /*create=*/true);
    if (use->writing) {
      throw SessionBusyError(path.string() +
                             " is already being written by this process (a session has one "
                             "writer at a time)");
    }
    if (::flock(use->descriptor(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) throwFileError(errno, path, "cannot lock");
      const std::string holder = sessionHolder(path);
      throw SessionBusyError(path.string() + " is being written by " +
                             (holder.empty() ? std::string("another process") : holder) +
                             " (a session has one writer at a time)");
    }
    const std::optional<FileKey> now = keyOfPath(path);
    if (now && *now == use->key()) {
      use->writing = true;
      return SessionWriteLock(std::move(use));
    }
    ::flock(use->descriptor(), LOCK_UN);
  }
  throw SessionBusyError(path.string() + " keeps being replaced by another process");
}

void SessionWriteLock::clearSession() const {
  const std::filesystem::path& session = file_->path();
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string journal = session.string() + suffix;
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
      throwFileError(errno, journal, "cannot remove");
  }
  if (::truncate(session.c_str(), 0) != 0) throwFileError(errno, session, "cannot empty");
}

void SessionWriteLock::handOverToNextWriter(SessionWriteLock lock) {
  if (!lock.file_) return;
  const FileKey key = lock.file_->key();
  std::lock_guard guard(registry().mutex);
  // A second hand-over of the same file keeps the first; `lock` is then released on return,
  // after the mutex.
  registry().handedOver.try_emplace(key, std::move(lock));
}

std::string sessionHolder(const std::filesystem::path& path) {
  const std::optional<FileKey> key = keyOfPath(path);
  if (!key) return {};
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(key->device), minor(key->device),
                static_cast<unsigned long long>(key->inode));
  // Lines such as "1: FLOCK  ADVISORY  WRITE 4711 08:01:262147 0 EOF"; a waiter's has "->".
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind;
    if (kind != "FLOCK") continue;
    fields >> mode >> access >> pid >> where;
    if (where != device || access != "WRITE") continue;
    std::ifstream commFile("/proc/" + pid + "/comm");
    std::string name;
    std::getline(commFile, name);
    return (name.empty() ? std::string("a process") : name) + ", process " + pid;
  }
  return {};
}

}  // namespace velk
