#include "core/store/session_file.h"

#include <sqlite3.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/store/detail/tof_table.h"
#include "core/store/measurement_store.h"
#include "core/store/session_lock.h"
#include "core/store/sqlite_handle.h"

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
    if (isDamageCode(error.code())) throw damagedError(path, error.code());
    throw;
  }
  if (pages == 0) return FileState::Empty;
  if (applicationId != kSessionApplicationId)
    notASession(path, "it is a database of another application");
  if (version < MeasurementStore::kOldestSchemaVersion ||
      version > MeasurementStore::kSchemaVersion) {
    notASession(path, "it is a session of schema version " + std::to_string(version) +
                          ", this build reads versions " +
                          std::to_string(MeasurementStore::kOldestSchemaVersion) + " to " +
                          std::to_string(MeasurementStore::kSchemaVersion));
  }
  bool matches = false;
  try {
    matches = tableMatchesDeclaration(connection);
  } catch (const DatabaseError& error) {
    if (isDamageCode(error.code())) throw damagedError(path, error.code());
    throw;
  }
  if (!matches) notASession(path, "its measurement table is not the one this build writes");
  return FileState::Session;
}

void openFile(SqliteConnection& connection, const std::string& name, int flags) {
  // Each connection is used by one thread at a time, so SQLite's own locking is off.
  connection.open(name.c_str(), flags | SQLITE_OPEN_NOMUTEX);
  sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
}

void createSchema(SqliteConnection& connection) {
  // The journal mode is kept in the file; it is set before the first transaction.
  connection.execute("PRAGMA journal_mode = WAL;");
  connection.execute("BEGIN;");
  try {
    connection.execute(TofDataTable::createStatement());
    connection.execute("PRAGMA application_id = " + std::to_string(kSessionApplicationId) + ";");
    connection.execute("PRAGMA user_version = " + std::to_string(MeasurementStore::kSchemaVersion) +
                       ";");
    connection.execute("COMMIT;");
  } catch (...) {
    sqlite3_exec(connection.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
}

// How a reader opens a session, none of them writing the session or its WAL.
enum class ReadMode {
  // The WAL's index is opened read-only: SQLite uses it as is while a writer keeps it, and
  // builds a private one from the WAL when none does, so no file changes at all.
  IndexUntouched,
  // SQLite's ordinary read-only connection: the index is shared (and created when missing).
  Shared,
  // No locks and no WAL: for a session without a WAL (its writer closed it), so that nothing is
  // created beside it.
  Unchanging,
};

std::string readUri(const std::filesystem::path& path, ReadMode mode) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::string uri = "file:";
  for (const unsigned char c : absolute.string()) {
    const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  switch (mode) {
    case ReadMode::IndexUntouched:
      return uri + "?readonly_shm=1";
    case ReadMode::Shared:
      return uri;
    case ReadMode::Unchanging:
      return uri + "?immutable=1";
  }
  return uri;
}

}  // namespace

void openSessionForWriting(SqliteConnection& connection, const std::filesystem::path& path,
                           SessionSync sync) {
  // Taken before SQLite opens the file, so that nothing is written to a session another process
  // holds; released after SQLite closes it (see useSessionFile).
  auto lock = std::make_shared<SessionWriteLock>(SessionWriteLock::acquire(path));
  openFile(connection, path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  connection.holdUntilClosed(std::move(lock));
  try {
    if (inspect(connection, path) == FileState::Empty) {
      createSchema(connection);
    } else {
      connection.execute("PRAGMA journal_mode = WAL;");
    }
    // Statement and savepoint journals (every cycle's insert runs under a savepoint) live for
    // one statement or one cycle: in memory they cost a few pages instead of a write per page.
    connection.execute("PRAGMA temp_store = MEMORY;");
    // A large installation's cycle is hundreds of rows, and its smoothed values go back to rows
    // several cycles old: with SQLite's default 2 MB cache, a cycle's commit read those pages
    // back from the file and spilled dirty ones to the log before the commit wrote them again. A
    // cache that holds what a cycle and its smoothing touch saves both.
    connection.execute("PRAGMA cache_size = -16384;");
    switch (sync) {
      case SessionSync::Durable:
        connection.execute("PRAGMA synchronous = FULL;");
        break;
      case SessionSync::Fast:
        connection.execute("PRAGMA synchronous = NORMAL;");
        break;
      case SessionSync::Throwaway:
        connection.execute("PRAGMA synchronous = OFF;");
        break;
    }
    // A session that commits every cycle copies the log into the file far less often: each
    // commit is durable once it is in the log, and a page that many commits rewrote (the
    // table's last pages, the rows the smoothing updates) is copied once, not once per 4 MB.
    if (sync != SessionSync::Throwaway) connection.execute("PRAGMA wal_autocheckpoint = 4096;");
  } catch (...) {
    connection.close();
    throw;
  }
}

SessionReadLocking openSessionForReading(SqliteConnection& connection,
                                         const std::filesystem::path& path, bool forSalvage,
                                         SessionReadLocking locking) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) notASession(path, "there is no such file");
  if (std::filesystem::is_directory(path, ec)) notASession(path, "it is a directory");
  std::shared_ptr<void> use = useSessionFile(path);
  const bool walPresent = std::filesystem::exists(path.string() + "-wal", ec);
  const bool indexPresent = std::filesystem::exists(path.string() + "-shm", ec);
  // In order of preference; a mode that cannot open the file (its files changed since the look
  // above, or the directory cannot be written) gives way to the next.
  std::vector<ReadMode> modes;
  if (walPresent && indexPresent) modes.push_back(ReadMode::IndexUntouched);
  if (!walPresent && locking == SessionReadLocking::Unlocked) modes.push_back(ReadMode::Unchanging);
  modes.push_back(ReadMode::Shared);
  // A directory that cannot be written leaves no other way for a session without a WAL.
  if (!walPresent && locking == SessionReadLocking::Locked) modes.push_back(ReadMode::Unchanging);
  for (std::size_t i = 0; i < modes.size(); ++i) {
    openFile(connection, readUri(path, modes[i]), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    try {
      // With the schema "writable" SQLite takes the pages a cut file still has instead of
      // refusing it; the connection is read-only, so nothing is written all the same.
      if (forSalvage) connection.execute("PRAGMA writable_schema = ON;");
      if (inspect(connection, path) == FileState::Empty) notASession(path, "it is empty");
      connection.holdUntilClosed(use);
      return modes[i] == ReadMode::Unchanging ? SessionReadLocking::Unlocked
                                              : SessionReadLocking::Locked;
    } catch (const DatabaseError& error) {
      connection.close();
      if ((error.code() & 0xFF) != SQLITE_CANTOPEN || i + 1 == modes.size()) throw;
    } catch (...) {
      connection.close();
      throw;
    }
  }
  return SessionReadLocking::Locked;  // not reached: the last mode returns or throws
}

bool isDamageCode(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || code == SQLITE_IOERR_SHORT_READ;
}

std::string damageWords(const std::filesystem::path& path, int sqliteCode) {
  std::string words;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  std::array<unsigned char, 100> header{};
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(header.data()), header.size());
  if (!ec && file.gcount() == static_cast<std::streamsize>(header.size())) {
    auto number = [&](std::size_t at, int bytes) {
      std::uint64_t value = 0;
      for (int i = 0; i < bytes; ++i) value = value << 8 | header[at + static_cast<std::size_t>(i)];
      return value;
    };
    std::uint64_t pageSize = number(16, 2);
    if (pageSize == 1) pageSize = 65536;
    const std::uint64_t pages = number(28, 4);
    // The header's page count holds when its "valid for" stamp matches the change counter.
    const bool countHolds = pages > 0 && number(92, 4) == number(24, 4);
    if (pageSize >= 512 && countHolds && size < pages * pageSize) {
      words = "the file is cut short: it holds " + std::to_string(size) + " bytes, its header " +
              "counts " + std::to_string(pages) + " pages of " + std::to_string(pageSize) +
              " bytes (" + std::to_string(pages * pageSize) + " bytes)";
    } else if (pageSize >= 512 && size % pageSize != 0) {
      words = "the file is cut short inside a page: " + std::to_string(size) +
              " bytes are not a whole number of " + std::to_string(pageSize) + "-byte pages";
    }
  }
  if (words.empty()) {
    words = (sqliteCode & 0xFF) == SQLITE_CORRUPT
                ? "a page of the database fails SQLite's checks (overwritten or cut short)"
                : "a page could not be read whole (the file is shorter than its contents say)";
  }
  return words;
}

DamagedSessionError damagedError(const std::filesystem::path& path, int sqliteCode) {
  return DamagedSessionError(path.string() + " is damaged: " + damageWords(path, sqliteCode));
}

}  // namespace velk
