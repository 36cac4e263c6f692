#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/sql_value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velk {

// Owns one SQLite connection; unopened until open() succeeds.
class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  // Opens with the given sqlite3_open_v2 flags and switches on extended result codes. Throws
  // DatabaseError and stays unopened on failure.
  void open(const char* filename, int flags);
  void close();
  sqlite3* handle() const { return db_; }
  // Runs SQL without results (schema set-up). Throws DatabaseError.
  void execute(const std::string& sql);
  // Keeps `resource` until the connection is closed, and releases it after SQLite has let go of
  // the file (a session's write lock).
  void holdUntilClosed(std::shared_ptr<void> resource) { held_.push_back(std::move(resource)); }

 private:
  sqlite3* db_ = nullptr;
  std::vector<std::shared_ptr<void>> held_;
};

// One prepared statement, kept for reuse. Every use binds its values, steps, and is reset by
// StatementUse so the next use starts clean.
class SqliteStatement {
 public:
  // Prepares `sql` on `db`; throws DatabaseError.
  SqliteStatement(sqlite3* db, std::string_view sql);
  // The same, with a step's failure told as a failure of `failsAs` (a statement that stands for
  // several runs of that one says so in its words).
  SqliteStatement(sqlite3* db, std::string_view sql, std::string failsAs);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Binds parameter `index` (1-based); throws DatabaseError.
  void bind(int index, const SqlValue& value);
  // The same for one type each, without a SqlValue in between (a cycle's rows are bound a column
  // at a time). bindTextUntilReset does not copy: the text must stay as it is until the
  // statement is reset.
  void bindInteger(int index, std::int64_t value);
  void bindReal(int index, double value);
  void bindNull(int index);
  void bindTextUntilReset(int index, std::string_view text);
  // Runs one step: true when a result row is ready, false when done. Throws DatabaseError.
  bool step();
  int columnCount() const;
  SqlValue column(int index) const;
  // The same column read without a SqlValue in between (the export reads hundreds of thousands
  // of rows): its SQLite type (SQLITE_INTEGER, ...), then its value as that type. A text or blob
  // is assigned to `out`, which keeps its storage.
  int columnType(int index) const;
  std::int64_t columnInteger(int index) const;
  double columnReal(int index) const;
  void columnText(int index, std::string& out) const;
  // Rows changed by the last completed INSERT, UPDATE or DELETE on this connection.
  std::int64_t changes() const;
  // Makes the statement ready for the next use and drops its bindings.
  void reset();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string failsAs_;  // empty: the statement's own text
};

// Resets a statement when a use of it ends, however it ends.
class StatementUse {
 public:
  explicit StatementUse(SqliteStatement& statement) : statement_(statement) {}
  ~StatementUse() { statement_.reset(); }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  SqliteStatement* operator->() { return &statement_; }

 private:
  SqliteStatement& statement_;
};

}  // namespace velk
