#include "core/store/session_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace velk {

std::filesystem::path createSessionFile(const std::filesystem::path& directory,
                                        const std::tm& start) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", start.tm_year + 1900,
                start.tm_mon + 1, start.tm_mday, start.tm_hour, start.tm_min, start.tm_sec);
  // A bound on the attempts: a directory that refuses every name for another reason than a
  // taken one is reported at once below; this only ends a directory full of one second's runs.
  constexpr int kMostRunsInOneSecond = 100000;
  for (int suffix = 1; suffix <= kMostRunsInOneSecond; ++suffix) {
    const std::string name =
        std::string(stamp) + (suffix == 1 ? "" : "_" + std::to_string(suffix)) + ".velk";
    const std::filesystem::path candidate = directory / name;
    const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor >= 0) {
      ::close(descriptor);
      return candidate;
    }
    if (errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(),
                              "cannot create a session file in " + directory.string());
    }
  }
  throw std::system_error(EEXIST, std::generic_category(),
                          "cannot create a session file in " + directory.string());
}

}  // namespace velk
