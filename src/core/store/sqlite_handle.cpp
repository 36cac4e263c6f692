/*
 * Wraps SQLite's C interface so that failed calls surface as DatabaseError and handles are
 * released by destructors. A connection is opened first and statements are prepared on its handle;
 * each use then binds, steps, reads the columns of the current row and resets. A statement keeps
 * the raw connection pointer without owning it, and takes its error texts and change counts from
 * there.
 */
#include "core/store/sqlite_handle.h"

#include <sqlite3.h>

#include "core/store/measurement_store.h"

namespace velk {
namespace {

// With a connection, the message and codes describe its latest failed call, so this must run
// before anything else is called on it. Without one, only `code` is left to tell the failure.
[[noreturn]] void throwError(sqlite3* db, int code, const std::string& context) {
  int extended = db ? sqlite3_extended_errcode(db) : code;
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw DatabaseError(context + ": " + message + " (code " + std::to_string(extended) + ")",
                      extended, db ? sqlite3_system_errno(db) : 0);
}

}  // namespace

SqliteConnection::~SqliteConnection() {
  close();
}

namespace {

// SQLite counts the memory it holds by default, under a lock of its own taken at every allocation
// (and a row's insert or read makes several). Nothing here asks for the count, so it is not kept.
// Only possible before SQLite is first used; later, the call is refused and changes nothing.
void configureOnce() {
  // The static's initializer runs once, even when several threads open their first connection
  // together. The result of sqlite3_config is ignored because a refusal only leaves the counting
  // on.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

void SqliteConnection::open(const char* filename, int flags) {
  configureOnce();
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(filename, &db, flags, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message, so the
    // text is copied before the handle is closed.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close(db);
    throw DatabaseError("Cannot open database: " + message, code);
  }
  sqlite3_extended_result_codes(db, 1);
  // Set only after success, so isOpen() stays false when open throws.
  db_ = db;
}

void SqliteConnection::close() {
  // With statements still alive, sqlite3_close_v2 puts off the real closing until the last is
  // finalized. Destroy the statements first if the held resources are to outlast SQLite's hold on
  // the file. A second close does nothing.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  held_.clear();
}

void SqliteConnection::execute(const std::string& sql) {
  char* error = nullptr;
  // Runs each statement in `sql` in turn and stops at the first failure; without a transaction
  // around them, the earlier ones keep their effect.
  int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (code != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(code);
    // The message was allocated by SQLite and must go back through its own free; it has been
    // copied by now.
    sqlite3_free(error);
    throw DatabaseError("Cannot run " + sql + ": " + message, sqlite3_extended_errcode(db_));
  }
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
  // The length is passed, so `sql` needs no terminating zero. Only the first statement in the text
  // is compiled. The persistent flag tells SQLite that the statement will be kept for long.
  int code = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (code != SQLITE_OK) {
    // The destructor does not run for a constructor that throws, so the cleanup is done here.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throwError(db, code, "Cannot prepare " + std::string(sql));
  }
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql, std::string failsAs)
    : SqliteStatement(db, sql) {
  // Set after the preparation, so a failure to prepare still names the SQL itself.
  failsAs_ = std::move(failsAs);
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(stmt_);
}

void SqliteStatement::bind(int index, const SqlValue& value) {
  int code = SQLITE_OK;
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    code = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    code = sqlite3_bind_double(stmt_, index, *d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so `value` may go as soon as bind returns.
    code = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    code = sqlite3_bind_null(stmt_, index);
  }
  if (code != SQLITE_OK) throwError(db_, code, "Cannot bind parameter " + std::to_string(index));
}

void SqliteStatement::bindInteger(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(stmt_, index, value);
  if (code != SQLITE_OK) throwError(db_, code, "Cannot bind parameter " + std::to_string(index));
}

void SqliteStatement::bindReal(int index, double value) {
  const int code = sqlite3_bind_double(stmt_, index, value);
  if (code != SQLITE_OK) throwError(db_, code, "Cannot bind parameter " + std::to_string(index));
}

void SqliteStatement::bindNull(int index) {
  const int code = sqlite3_bind_null(stmt_, index);
  if (code != SQLITE_OK) throwError(db_, code, "Cannot bind parameter " + std::to_string(index));
}

void SqliteStatement::bindTextUntilReset(int index, std::string_view text) {
  // SQLITE_STATIC keeps only the pointer. A view whose data() is null binds NULL, not an empty
  // text.
  const int code =
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (code != SQLITE_OK) throwError(db_, code, "Cannot bind parameter " + std::to_string(index));
}

bool SqliteStatement::step() {
  int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // Whatever is neither a row nor the end throws, a busy database or a broken constraint included.
  throwError(db_, code, failsAs_.empty() ? std::string(sqlite3_sql(stmt_)) : failsAs_);
}

int SqliteStatement::columnCount() const {
  return sqlite3_column_count(stmt_);
}

SqlValue SqliteStatement::column(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, index);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      // The size is asked for after the text: sqlite3_column_text may convert the value to UTF-8,
      // and the byte count must be that of the converted form.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
    }
    case SQLITE_BLOB: {
      // No column of this system holds blobs; read one as its bytes rather than lose it.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
      // A blob of no bytes comes back as a null pointer, which std::string must not be given.
      return std::string(bytes ? bytes : "",
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
    }
    default:
      return std::monostate{};
  }
}

int SqliteStatement::columnType(int index) const {
  return sqlite3_column_type(stmt_, index);
}

std::int64_t SqliteStatement::columnInteger(int index) const {
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

double SqliteStatement::columnReal(int index) const {
  return sqlite3_column_double(stmt_, index);
}

// A number arrives as its text, 12 as "12", where column() would give the integer. That conversion
// can make the reported type meaningless, so call columnType first.
void SqliteStatement::columnText(int index, std::string& out) const {
  // As column() reads them: a text as its characters, a blob as its bytes.
  const void* data = sqlite3_column_type(stmt_, index) == SQLITE_BLOB
                         ? sqlite3_column_blob(stmt_, index)
                         : static_cast<const void*>(sqlite3_column_text(stmt_, index));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  // NULL and an empty blob both end here as an empty string; columnType tells them apart.
  if (data == nullptr) {
    out.clear();
    return;
  }
  out.assign(static_cast<const char*>(data), size);
}

std::int64_t SqliteStatement::changes() const {
  // The count belongs to the connection, so read it before another statement writes.
  return sqlite3_changes64(db_);
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the bindings. Clearing them also drops the pointers left by
  // bindTextUntilReset, after which the caller's text may change or go.
  sqlite3_clear_bindings(stmt_);
}

}  // namespace velk
