#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/store/store_errors.h"

namespace velk {

// A failure of the storage itself rather than of one statement's rows (a refused row, say): no
// later write can be trusted to land either. `code` is an extended SQLite result code.
bool isStorageFailure(int code);
// What an operator is told: the cause in words. `systemErrno` is the OS error behind an I/O
// error, when SQLite kept one.
std::string storageFailureReason(int code, int systemErrno);
// Whether a file of the session (the database or its journal) reached the process's file-size
// limit: SQLite reports the EFBIG behind such a write as a plain I/O error.
bool sessionAtFileSizeLimit(const std::optional<std::filesystem::path>& session);
// Why the store stops after `error`, which failed the write `line` says; nothing when the error
// is not the storage's.
std::optional<WriteStop> writeStopFor(const DatabaseError& error, const std::string& line,
                                      const std::optional<std::filesystem::path>& session);

}  // namespace velk
