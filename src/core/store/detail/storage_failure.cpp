/*
 * Sorts SQLite errors into those that stop the store and those that do not, and puts the cause in
 * words. writeStopFor joins the steps: the code decides whether to stop at all, an I/O error is
 * then checked against the file-size limit, and the remaining causes are worded from the OS error
 * and the code.
 */
#include "core/store/detail/storage_failure.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace velk {

bool isStorageFailure(int code) {
  // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xFF is 10, SQLITE_IOERR.
  switch (code & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
      return true;
    default:
      return false;
  }
}

bool sessionAtFileSizeLimit(const std::optional<std::filesystem::path>& session) {
  rlimit limit{};
  if (!session || ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return false;
  // A file whose size cannot be read, such as a WAL that does not exist, is passed over. With a
  // limit of 1000000 bytes, a file larger than 930000 counts as having reached it.
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(session->string() + suffix, ec);
    // A page or a WAL frame more would not have fitted.
    if (!ec && size + 70000 > limit.rlim_cur) return true;
  }
  return false;
}

std::string storageFailureReason(int code, int systemErrno) {
  // The OS error is the more exact cause, so it goes before the SQLite code: an SQLITE_IOERR with
  // ENOSPC reads "disk full".
  if (systemErrno == ENOSPC) return "disk full";
  if (systemErrno == EFBIG) return "file size limit reached";
  if (systemErrno == EDQUOT) return "disk quota exceeded";
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return "disk full";
    case SQLITE_READONLY:
      return "the session file can no longer be written";
    case SQLITE_CANTOPEN:
      return "the session file can no longer be opened";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "the session file is damaged";
    case SQLITE_NOMEM:
      return "out of memory";
    default:
      break;
  }
  if (systemErrno != 0) return "write error: " + std::string(std::strerror(systemErrno));
  return "write error";
}

std::optional<WriteStop> writeStopFor(const DatabaseError& error, const std::string& line,
                                      const std::optional<std::filesystem::path>& session) {
  if (!isStorageFailure(error.code())) return std::nullopt;
  const bool sizeLimit = (error.code() & 0xFF) == SQLITE_IOERR && sessionAtFileSizeLimit(session);
  return WriteStop{sizeLimit ? "file size limit reached"
                             : storageFailureReason(error.code(), error.systemErrno()),
                   line};
}

}  // namespace velk
