#include "core/store/session_file.h"

#include <sqlite3.h>

#include <system_error>

#include "core/store/measurement_store.h"
#include "core/store/sqlite_handle.h"
#include "core/store/tof_table.h"

namespace velk {
namespace {

// Waits this long for another connection's lock (an export reading while the app writes)
// before a statement reports the file as busy.
constexpr int kBusyTimeoutMs = 5000;

std::int64_t pragmaNumber(SqliteConnection& connection, const std::string& pragma) {
  SqliteStatement statement(connection.handle(), pragma);
  if (!statement.step()) return 0;
  const SqlValue value = statement.column(0);
  const auto* number = std::get_if<std::int64_t>(&value);
  return number ? *number : 0;
}

[[noreturn]] void notASession(const std::filesystem::path& path, const std::string& why) {
  throw NotASessionError(path.string() + " is not a velk session file: " + why);
}

// The stored table has the declared columns, in order, with their types and NULL rules.
bool tableMatchesDeclaration(SqliteConnection& connection) {
  SqliteStatement info(connection.handle(),
                       "PRAGMA table_info(" + quoteIdentifier(TofDataTable::name) + ");");
  const auto& declared = TofDataTable::columns();
  std::size_t index = 0;
  while (info.step()) {
    if (index >= declared.size()) return false;
    const SqlValue name = info.column(1);
    const SqlValue type = info.column(2);
    const SqlValue notNull = info.column(3);
    const auto* nameText = std::get_if<std::string>(&name);
    const auto* typeText = std::get_if<std::string>(&type);
    const auto* notNullFlag = std::get_if<std::int64_t>(&notNull);
    const TofColumn& column = declared[index];
    if (nameText == nullptr || *nameText != column.sqlName || typeText == nullptr ||
        *typeText != column.sqlType || notNullFlag == nullptr ||
        (*notNullFlag != 0) == column.nullable)
      return false;
    ++index;
  }
  return index == declared.size();
}

enum class FileState { Empty, Session };

// What the file holds, read without changing it. Throws NotASessionError for anything but an
// empty database or a session of this schema.
FileState inspect(SqliteConnection& connection, const std::filesystem::path& path) {
  std::int64_t pages = 0;
  std::int64_t applicationId = 0;
  std::int64_t version = 0;
  try {
    pages = pragmaNumber(connection, "PRAGMA page_count;");
    applicationId = pragmaNumber(connection, "PRAGMA application_id;");
    version = pragmaNumber(connection, "PRAGMA user_version;");
  } catch (const DatabaseError& error) {
    if ((error.code() & 0xFF) == SQLITE_NOTADB) notASession(path, "it is not a database");
    throw;
  }
  if (pages == 0) return FileState::Empty;
  if (applicationId != kSessionApplicationId)
    notASession(path, "it is a database of another application");
  if (version != MeasurementStore::kSchemaVersion) {
    notASession(path, "it is a session of schema version " + std::to_string(version) +
                          ", this build reads version " +
                          std::to_string(MeasurementStore::kSchemaVersion));
  }
  if (!tableMatchesDeclaration(connection))
    notASession(path, "its measurement table is not the one this build writes");
  return FileState::Session;
}

void openFile(SqliteConnection& connection, const std::filesystem::path& path, int flags) {
  // Each connection is used by one thread at a time, so SQLite's own locking is off.
  connection.open(path.c_str(), flags | SQLITE_OPEN_NOMUTEX);
  sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
}

void createSchema(SqliteConnection& connection) {
  // The journal mode is kept in the file; it is set before the first transaction.
  connection.execute("PRAGMA journal_mode = WAL;");
  connection.execute("BEGIN;");
  try {
    connection.execute(TofDataTable::createStatement());
    for (const std::string& index : TofDataTable::indexStatements()) connection.execute(index);
    connection.execute("PRAGMA application_id = " + std::to_string(kSessionApplicationId) + ";");
    connection.execute("PRAGMA user_version = " + std::to_string(MeasurementStore::kSchemaVersion) +
                       ";");
    connection.execute("COMMIT;");
  } catch (...) {
    sqlite3_exec(connection.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace

void openSessionForWriting(SqliteConnection& connection, const std::filesystem::path& path,
                           SessionSync sync) {
  openFile(connection, path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  try {
    if (inspect(connection, path) == FileState::Empty) {
      createSchema(connection);
    } else {
      connection.execute("PRAGMA journal_mode = WAL;");
    }
    // Statement and savepoint journals (every cycle's insert runs under a savepoint) live for
    // one statement or one cycle: in memory they cost a few pages instead of a write per page.
    connection.execute("PRAGMA temp_store = MEMORY;");
    switch (sync) {
      case SessionSync::Durable:
        connection.execute("PRAGMA synchronous = FULL;");
        break;
      case SessionSync::Fast:
        connection.execute("PRAGMA synchronous = NORMAL;");
        break;
      case SessionSync::Throwaway:
        connection.execute("PRAGMA synchronous = OFF;");
        // Its transactions span many cycles (see MeasurementStore::insertData): a page cache
        // that holds what they touch saves writing those pages twice.
        connection.execute("PRAGMA cache_size = -16384;");
        break;
    }
  } catch (...) {
    connection.close();
    throw;
  }
}

void openSessionForReading(SqliteConnection& connection, const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) notASession(path, "there is no such file");
  if (std::filesystem::is_directory(path, ec)) notASession(path, "it is a directory");
  // Read-write without create: the first connection to a session whose writer died replays
  // the WAL into a consistent view. SQLite opens a file it may not write read-only.
  openFile(connection, path, SQLITE_OPEN_READWRITE);
  try {
    if (inspect(connection, path) == FileState::Empty) notASession(path, "it is empty");
  } catch (...) {
    connection.close();
    throw;
  }
}

}  // namespace velk
