#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velk {

// Whether `a` and `b` name the same file: compared as files where both exist (links and other
// spellings of one file are caught), else as absolute paths with links resolved as far as they
// exist (a session's -wal before the session has one).
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

// Why `csv` may not be written: it names the session (or its -wal or -shm, which SQLite would
// delete or overwrite under it) or the capture. Empty when it names none of them.
std::optional<std::string> csvClobbersInput(const std::filesystem::path& csv,
                                            const std::optional<std::filesystem::path>& session,
                                            const std::optional<std::filesystem::path>& capture);

// What kind of thing other than a regular file `path` names ("a named pipe (FIFO)", "a
// device", "a socket", "a directory"), following links; nothing for a regular file or no file.
std::optional<std::string> notAFileKind(const std::filesystem::path& path);

// Whether a process other than this one has the file open, or holds a lock on it or on its
// -shm (SQLite's and flock(2) locks alike, as /proc/locks lists them). As a normal user only
// one's own processes' open files can be seen; the locks of every process can.
bool heldByAnotherProcess(const std::filesystem::path& path);

// Why velk may not write an output file (a CSV, a timing file, a capture, a report file) at
// `path`: it is not a regular file (written to a new file renamed into place, a pipe or a device
// would be replaced by it), or it is a velk session, or an SQLite database another process has
// open. The words follow the path ("is a named pipe (FIFO), ..."). Nothing when it may be
// written: no file there yet, or a regular file that is none of those.
std::optional<std::string> outputRefusal(const std::filesystem::path& path);

// Why `--session FILE` may not be used: FILE is not a regular file; or it exists and
// `overwrite` is not given (an empty file too); or, with `overwrite`, it is neither a velk
// session nor an empty file (another program's database, a text file). Nothing when it may be.
std::optional<std::string> sessionRefusal(const std::filesystem::path& path, bool overwrite);

}  // namespace velk
