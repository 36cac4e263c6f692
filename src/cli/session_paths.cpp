/*
 * Handles session files on disk: recognises an SQLite file by its header, removes a session
 * together with its side files, and owns a replay's temporary session from its creation to its
 * removal in the destructor.
 */
#include "cli/session_paths.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace velk::cli {

// The main file goes last, so that an interruption does not leave side files without their
// database. Missing files are no error, and other errors are ignored.
void removeSessionFiles(const std::filesystem::path& session) {
  std::error_code ignored;
  for (const char* suffix : {"-wal", "-shm", ""}) {
    std::filesystem::remove(session.string() + suffix, ignored);
  }
}

bool isSqliteFile(const std::filesystem::path& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // with its zero byte: 16 bytes
  // Only a regular file can be a session; reading a pipe's first bytes here would take them
  // from the replay.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::array<char, sizeof kHeader> head{};
  std::ifstream file(path, std::ios::binary);
  // A file shorter than the 16 bytes fails the read and is no session.
  if (!file.read(head.data(), head.size())) return false;
  return std::memcmp(head.data(), kHeader, sizeof kHeader) == 0;
}

TemporarySession::TemporarySession(const std::filesystem::path& directory) {
  const std::filesystem::path base = directory.empty() ? std::filesystem::path(".") : directory;
  std::string name = (base / ".velk-replay-XXXXXX").string();
  // mkstemp writes the chosen name over the six X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int descriptor = ::mkstemp(buffer.data());
  if (descriptor < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot create a session file in " + base.string());
  }
  ::close(descriptor);
  path_ = buffer.data();
}

TemporarySession::~TemporarySession() {
  removeSessionFiles(path_);
}

}  // namespace velk::cli
