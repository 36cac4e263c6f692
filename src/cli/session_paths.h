#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/export/output_paths.h"

namespace velk::cli {

// The files SQLite keeps beside a session while it is open (its write-ahead log and the log's
// index); a session is removed or replaced together with them.
void removeSessionFiles(const std::filesystem::path& session);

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
