#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velk::cli {

// The files SQLite keeps beside a session while it is open (its write-ahead log and the log's
// index); a session is removed or replaced together with them.
void removeSessionFiles(const std::filesystem::path& session);

// Whether `a` and `b` name the same file: compared as files where both exist (links and other
// spellings of one file are caught), else as absolute paths with links resolved as far as they
// exist (a session's -wal before the session has one).
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

// Why `csv` may not be written: it names the session (or its -wal or -shm, which SQLite would
// delete or overwrite under it) or the capture. Empty when it names none of them.
std::optional<std::string> csvClobbersInput(const std::filesystem::path& csv,
                                            const std::optional<std::filesystem::path>& session,
                                            const std::optional<std::filesystem::path>& capture);

// Whether the file begins with SQLite's 16-byte header ("SQLite format 3" and a zero byte): a
// session file, or another program's database.
bool isSqliteFile(const std::filesystem::path& path);

// A session file made for one replay in the directory of its output, removed with its journal
// files when the replay ends (a replay killed on the way leaves it behind, hidden by its dot).
class TemporarySession {
 public:
  // Throws std::system_error naming the directory.
  explicit TemporarySession(const std::filesystem::path& directory);
  ~TemporarySession();
  TemporarySession(const TemporarySession&) = delete;
  TemporarySession& operator=(const TemporarySession&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velk::cli
