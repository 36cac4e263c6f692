#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/store/detail/statement_cache.h"
#include "core/store/sqlite_handle.h"
#include "core/store/store_errors.h"

namespace velk {

// The store's one open transaction and what runs in it. Updates between two cycle commits join
// one transaction, which the next cycle's commit (or a flush) ends: one journal write per cycle
// instead of one per updated row. A crash loses those updates together with the open cycle; the
// committed rows stay.
//
// Statements run here are "issued": nobody waits for them, so a failure becomes one diagnostic
// line, and the first failure of the storage itself stops every later write (see WriteStop).
class WriteTransaction {
 public:
  WriteTransaction(SqliteConnection& connection, StatementCache& statements,
                   DiagnosticOutput& diagnostics, std::optional<std::filesystem::path> session)
      : connection_(connection),
        statements_(statements),
        diagnostics_(diagnostics),
        session_(std::move(session)) {}

  // Binds and runs a statement to completion; false (with a diagnostic line) when it failed.
  template <class Bind>
  bool run(SqliteStatement& prepared, const char* operation, Bind&& bind) {
    StatementUse use(prepared);
    try {
      bind(prepared);
      while (prepared.step()) {
      }
      return true;
    } catch (const DatabaseError& error) {
      failed(error, operation);
      return false;
    }
  }
  bool run(SqliteStatement& prepared, const char* operation) {
    return run(prepared, operation, [](SqliteStatement&) {});
  }

  // Opens a transaction unless one is open. False once the storage refused a write (said once,
  // then) or when BEGIN failed.
  bool begin(const char* operation);
  // Ends the open transaction; the cycles in it are committed, or lost with it.
  bool commit(const char* operation);
  // Whether a transaction is open (SQLite ends one itself on a full disk).
  bool open() const;
  // A cycle's rows went into the open transaction.
  void cycleAdded() { ++cyclesInTransaction_; }
  // No transaction is open any more: the cycles it held are gone with it.
  void ended() { cyclesInTransaction_ = 0; }

  // Removes the rows `ids` the open transaction inserted and sets the id sequence back to
  // `sequence`, as a rollback of their inserts would (a savepoint would do the same, at the price
  // of journaling every page the rows touch). A transaction SQLite has already rolled back (a
  // full disk) holds none of them; one that cannot be mended is rolled back whole.
  void takeBackRows(const std::vector<std::int64_t>& ids, std::int64_t sequence);
  // The id sequence as it stands (0 before the table's first row).
  std::int64_t idSequence();

  const std::optional<WriteStop>& stop() const { return stop_; }
  std::uint64_t failures() const { return failures_; }
  std::int64_t cyclesCommitted() const { return cyclesCommitted_; }

 private:
  void failed(const DatabaseError& error, const char* operation);
  // After a commit: whether the session file is still the one written, at its path. A file
  // removed or replaced (its folder deleted, say) takes every commit with it, so that is a
  // failed write, and no cycle is safe any more.
  bool sessionStillThere(const char* operation);

  SqliteConnection& connection_;
  StatementCache& statements_;
  DiagnosticOutput& diagnostics_;
  const std::optional<std::filesystem::path> session_;
  std::uint64_t failures_ = 0;  // issued statements that failed
  std::optional<WriteStop> stop_;
  // Cycles inserted in the open transaction, and those committed for good.
  std::int64_t cyclesInTransaction_ = 0;
  std::int64_t cyclesCommitted_ = 0;
  // The session file's device and inode, once its first commit made it.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> sessionIdentity_;
};

}  // namespace velk
