/*
 * Runs the store's writes in one SQLite transaction at a time and counts the cycles committed with
 * it. A transaction begins, gathers cycles, and ends in a commit that adds their count to the
 * total or drops it. Whether one is open is asked of SQLite each time, because SQLite may end it
 * by itself. Failures raise a counter, and the first recorded stop makes every later begin refuse.
 */
#include "core/store/detail/write_transaction.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "core/store/detail/storage_failure.h"
#include "core/store/detail/tof_statements.h"

namespace velk {

void WriteTransaction::failed(const DatabaseError& error, const char* operation) {
  ++failures_;
  const std::string line = std::string(operation) + " failed: " + error.what();
  diagnostics_.writeLine(line);
  // A later failure must not replace the reason writing first stopped.
  if (!stop_) stop_ = writeStopFor(error, line, session_);
}

bool WriteTransaction::open() const {
  return sqlite3_get_autocommit(connection_.handle()) == 0;
}

bool WriteTransaction::begin(const char* operation) {
  if (stop_) return false;  // said once, when the storage refused
  if (open()) return true;
  // SQLite may have rolled back without commit running here; a leftover count would credit lost
  // cycles to the next commit.
  cyclesInTransaction_ = 0;  // any transaction before this one has ended
  return run(statements_.statement("BEGIN;"), operation);
}

bool WriteTransaction::sessionStillThere(const char* operation) {
  if (!session_) return true;
  struct stat file {};
  if (::stat(session_->c_str(), &file) == 0) {
    const std::pair<std::uint64_t, std::uint64_t> identity{file.st_dev, file.st_ino};
    // The first check that finds the file sets the reference for later ones.
    if (!sessionIdentity_) sessionIdentity_ = identity;
    if (*sessionIdentity_ == identity) return true;
  }
  std::error_code ec;
  const bool folderGone = !std::filesystem::is_directory(
      session_->parent_path().empty() ? std::filesystem::path(".") : session_->parent_path(), ec);
  const std::string reason =
      folderGone ? "the session's folder was removed" : "the session file was removed or replaced";
  const std::string line = std::string(operation) + " failed: " + session_->string() +
                           " is no longer the file being written (" + reason + ")";
  ++failures_;
  diagnostics_.writeLine(line);
  if (!stop_) stop_ = WriteStop{reason, line};
  // What was committed went with the file.
  cyclesCommitted_ = 0;
  return false;
}

bool WriteTransaction::commit(const char* operation) {
  // The file is checked only once COMMIT succeeds. With 10 cycles committed and 3 open, success
  // gives 13, a failed COMMIT leaves 10, and a vanished file gives 0.
  const bool committed =
      run(statements_.statement("COMMIT;"), operation) && sessionStillThere(operation);
  if (committed) {
    cyclesCommitted_ += cyclesInTransaction_;
  } else if (open()) {
    // A full disk has SQLite roll the transaction back itself.
    run(statements_.statement("ROLLBACK;"), (std::string(operation) + " rollback").c_str());
  }
  cyclesInTransaction_ = 0;
  return committed;
}

void WriteTransaction::takeBackRows(const std::vector<std::int64_t>& ids, std::int64_t sequence) {
  if (!open()) return;
  bool removed = true;
  for (std::int64_t id : ids) {
    // After one failed delete, && skips the remaining deletes and the sequence update, leaving the
    // rollback below to undo everything.
    removed = removed && run(statements_.statement(tof_sql::deleteRow()), "insertData rollback",
                             [&](SqliteStatement& remove) { remove.bind(1, id); });
  }
  removed = removed && run(statements_.statement(tof_sql::setSequence()), "insertData rollback",
                           [&](SqliteStatement& update) { update.bind(1, sequence); });
  if (!removed) {
    run(statements_.statement("ROLLBACK;"), "insertData rollback");
    cyclesInTransaction_ = 0;
  }
}

std::int64_t WriteTransaction::idSequence() {
  SqliteStatement& query = statements_.statement(tof_sql::selectSequence());
  StatementUse use(query);
  // A missing row and a value that is not an integer both give 0.
  if (!query.step()) return 0;
  const SqlValue value = query.column(0);
  const auto* number = std::get_if<std::int64_t>(&value);
  return number ? *number : 0;
}

}  // namespace velk
