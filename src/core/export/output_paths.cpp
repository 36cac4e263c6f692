/*
 * Decides whether a path may take an output or a session file, and if not returns the words that
 * follow the path in the message. Both refusals first turn down pipes, devices and directories
 * from stat alone, before the code that looks inside the file. outputRefusal then goes from the
 * SQLite header to the velk application id to other processes' locks and open files, while
 * sessionRefusal takes the velk id as a reason to allow replacement. No state is kept between
 * calls, so an answer describes the file only at the moment of asking.
 */
#include "core/export/output_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/store/session_file.h"
#include "core/store/session_pages.h"

namespace velk {
namespace {

// Inode numbers repeat across filesystems, so the device must match too. Two hard links to one
// file compare equal whatever their names.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether /proc/locks lists a lock of another process on the file (its device and inode).
bool lockedByAnotherProcess(const struct stat& file) {
  // If the list cannot be opened, the loop below reads nothing and the answer is false.
  std::ifstream locks("/proc/locks");
  const std::string self = std::to_string(::getpid());
  char device[64];
  // Spells the file as the kernel does, so plain text comparison works: major 8, minor 1 and inode
  // 5678 give "08:01:5678", the device in hex and the inode in decimal.
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(file.st_dev), ::minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  for (std::string line; std::getline(locks, line);) {
    // "1: POSIX  ADVISORY  READ 1234 08:01:5678 1073741826 1073742335"; a lock some other lock
    // waits for is listed again behind "->".
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind;
    // In a waiter's line "->" stands where the kind would be; reading once more puts the later
    // fields back in step.
    if (kind == "->") fields >> kind;
    fields >> mode >> access >> pid >> where;
    if (where == device && pid != self) return true;
  }
  return false;
}

// Whether a process other than this one has the file open, as far as /proc lets this user see.
bool openInAnotherProcess(const struct stat& file) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (const dirent* process = ::readdir(processes)) {
    const std::string pid = process->d_name;
    // Only names made of digits are processes; this drops ".", "self", "meminfo" and the like, and
    // this process's own number.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* descriptors = ::opendir(fds.c_str());
    if (descriptors == nullptr) continue;  // another user's process, or one that just ended
    while (const dirent* descriptor = ::readdir(descriptors)) {
      if (descriptor->d_name[0] == '.') continue;
      struct stat open {};
      // stat follows the descriptor's link to the open file itself, so it matches even if that
      // process opened it under another name. A descriptor closed meanwhile fails here and is
      // passed over.
      if (::stat((fds + "/" + descriptor->d_name).c_str(), &open) == 0 && sameFile(open, file)) {
        found = true;
        break;
      }
    }
    ::closedir(descriptors);
    // The break above leaves only the inner loop; stopping here, after closedir, keeps the inner
    // directory from leaking.
    if (found) break;
  }
  ::closedir(processes);
  return found;
}

// Whether the SQLite file is a velk session: its application id, read from the newest page 1
// (a session whose writer runs or was killed may have it only in its -wal).
bool isVelkSession(const std::filesystem::path& path) {
  std::optional<SessionPages> pages = SessionPages::open(path);
  if (!pages) return false;
  // A match in the header already read saves fetching page 1; a mismatch is not final, so the page
  // is read before saying no.
  if (pages->header().applicationId == kSessionApplicationId) return true;
  const std::optional<std::vector<unsigned char>> first = pages->page(1);
  if (!first) return false;
  // The id is stored big-endian at offset 68 of the database header: bytes 12 34 56 78 (hex) give
  // 0x12345678. The shifts are done unsigned because a high first byte would overflow a signed
  // int.
  const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>((*first)[68]) << 24 |
                                            static_cast<std::uint32_t>((*first)[69]) << 16 |
                                            static_cast<std::uint32_t>((*first)[70]) << 8 |
                                            static_cast<std::uint32_t>((*first)[71]));
  return id == kSessionApplicationId;
}

}  // namespace

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // equivalent compares the files themselves and needs them to exist, hence the check first.
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
    return std::filesystem::equivalent(a, b, ec);
  // Resolves links in the part that exists and keeps the rest as written: with /data linking to
  // /mnt/d, /data/s-wal and /mnt/d/s-wal come out equal before either file exists.
  const std::filesystem::path left = std::filesystem::weakly_canonical(a, ec);
  // Falls back to spelling alone: "a/./b" still equals "a/b", but links are no longer seen
  // through.
  if (ec) return a.lexically_normal() == b.lexically_normal();
  const std::filesystem::path right = std::filesystem::weakly_canonical(b, ec);
  if (ec) return a.lexically_normal() == b.lexically_normal();
  return left == right;
}

std::optional<std::string> csvClobbersInput(const std::filesystem::path& csv,
                                            const std::optional<std::filesystem::path>& session,
                                            const std::optional<std::filesystem::path>& capture) {
  if (capture && samePath(csv, *capture)) return "is the capture itself";
  if (session) {
    if (samePath(csv, *session)) return "is the session file itself";
    // The suffix is added to the whole name, not put in place of the extension: "run.db" has
    // "run.db-wal".
    for (const char* suffix : {"-wal", "-shm"}) {
      if (samePath(csv, session->string() + suffix))
        return std::string("is the session's ") + suffix + " file, which SQLite keeps beside it";
    }
  }
  return std::nullopt;
}

std::optional<std::string> notAFileKind(const std::filesystem::path& path) {
  struct stat status {};
  // A link whose target is missing fails here as well and counts as no file.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;  // no file (yet)
  switch (status.st_mode & S_IFMT) {
    case S_IFREG:
      return std::nullopt;
    case S_IFIFO:
      return "a named pipe (FIFO)";
    case S_IFCHR:
      return "a device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    case S_IFDIR:
      return "a directory";
    default:
      return "not a regular file";
  }
}

bool heldByAnotherProcess(const std::filesystem::path& path) {
  // In WAL mode SQLite coordinates readers and writers through locks on the -shm, so the main file
  // alone would not tell enough. A name that does not exist is skipped.
  for (const std::string& name : {path.string(), path.string() + "-shm"}) {
    struct stat file {};
    if (::stat(name.c_str(), &file) != 0) continue;
    // The lock list is one file to read, so it is tried before the walk over every process's
    // descriptors.
    if (lockedByAnotherProcess(file) || openInAnotherProcess(file)) return true;
  }
  return false;
}

std::optional<std::string> outputRefusal(const std::filesystem::path& path) {
  if (const std::optional<std::string> kind = notAFileKind(path)) {
    return "is " + *kind + ", not a file: velk writes an output only as a regular file";
  }
  // A file without an SQLite header may be replaced with no further question, even while another
  // process has it open.
  if (!readSqliteFileHeader(path)) return std::nullopt;
  // Asked before the check for other processes, so a velk session is refused even when nobody has
  // it open.
  if (isVelkSession(path)) return "is a velk session file, which an output never replaces";
  if (heldByAnotherProcess(path)) return "is an SQLite database that another process has open";
  return std::nullopt;
}

std::optional<std::string> sessionRefusal(const std::filesystem::path& path, bool overwrite) {
  if (const std::optional<std::string> kind = notAFileKind(path))
    return "is " + *kind + ", not a session file";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  if (!overwrite) return "already exists (give --overwrite to replace it)";
  // file_size returns the largest value on an error, not 0, so a file whose size cannot be read
  // goes on to the session check.
  if (std::filesystem::file_size(path, ec) == 0 && !ec) return std::nullopt;
  if (isVelkSession(path)) return std::nullopt;
  const std::string only = ": --overwrite replaces only a velk session or an empty file";
  // Both ways refuse; the header only chooses the wording.
  if (readSqliteFileHeader(path))
    return "is an SQLite database of another program, not a velk session" + only;
  return "is not a velk session" + only;
}

}  // namespace velk
