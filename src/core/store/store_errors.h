#pragma once

#include <stdexcept>
#include <string>

namespace velk {

// A row refused by the row check: names the row and every failed column.
class InvalidDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error reported by SQLite (open, prepare or step), with its extended result code.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& what, int code, int systemErrno = 0)
      : std::runtime_error(what), code_(code), systemErrno_(systemErrno) {}
  int code() const { return code_; }
  // The operating system's error behind an I/O failure (ENOSPC, EFBIG, ...), 0 when none.
  int systemErrno() const { return systemErrno_; }

 private:
  int code_;
  int systemErrno_;
};

// Why a store stopped writing: the first write the storage refused (a full disk, an I/O error, a
// file-size limit), in words, with SQLite's own message.
struct WriteStop {
  std::string reason;  // "disk full", "file size limit reached", ...
  std::string detail;  // the failed operation and SQLite's message
};

}  // namespace velk
