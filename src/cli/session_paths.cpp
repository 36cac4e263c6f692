#include "cli/session_paths.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace velk::cli {

void removeSessionFiles(const std::filesystem::path& session) {
  std::error_code ignored;
  for (const char* suffix : {"-wal", "-shm", ""}) {
    std::filesystem::remove(session.string() + suffix, ignored);
  }
}

TemporarySession::TemporarySession(const std::filesystem::path& directory) {
  const std::filesystem::path base = directory.empty() ? std::filesystem::path(".") : directory;
  std::string name = (base / ".velk-replay-XXXXXX").string();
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
