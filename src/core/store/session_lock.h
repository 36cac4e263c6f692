#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace velk {

// A session file that another writer holds. The text is one line that names the file and, where
// the system can tell, the holding process.
class SessionBusyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SessionFileUse;

// The right to write a session file: an exclusive flock(2) on the session file itself, held for
// as long as this object lives. flock locks are apart from the record locks SQLite takes on the
// same file, so readers and SQLite's own locking go on as before; a second writer, in this
// process or another, is refused. Movable, not copyable.
class SessionWriteLock {
 public:
  // Takes the lock on `path`, creating an empty file when there is none; or takes over the lock
  // this process set aside for its next writer (see handOverToNextWriter). Throws
  // SessionBusyError when another writer holds the file, std::system_error naming the file when
  // it cannot be opened.
  static SessionWriteLock acquire(const std::filesystem::path& path);

  SessionWriteLock(SessionWriteLock&&) noexcept;
  SessionWriteLock& operator=(SessionWriteLock&&) noexcept;
  ~SessionWriteLock();

  // Empties the session under the lock: its -wal and -shm removed and the file truncated to
  // nothing, so that no other writer can slip in between the old session and the new one.
  // Throws std::system_error naming the file.
  void clearSession() const;

  // Keeps the lock for the next writer this process opens on the same file (a replay that
  // cleared the session before its store opens it). Held until then, or until the process ends.
  static void handOverToNextWriter(SessionWriteLock lock);

  const std::filesystem::path& path() const;

 private:
  explicit SessionWriteLock(std::shared_ptr<SessionFileUse> file);
  void release() noexcept;

  std::shared_ptr<SessionFileUse> file_;
};

// Keeps this process's descriptor of a session file open while one of its SQLite connections
// reads the file. Closing any descriptor of a file drops the record locks the process holds on
// it, SQLite's included; so the descriptor that carries the write lock is closed only once no
// connection of this process has the file open. Throws std::system_error naming the file.
std::shared_ptr<void> useSessionFile(const std::filesystem::path& path);

// "velk-cli, process 1234" for the process that holds an flock on `path`, found in /proc/locks;
// empty when it cannot be told.
std::string sessionHolder(const std::filesystem::path& path);

}  // namespace velk
