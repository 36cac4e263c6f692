#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/store/session_axis.h"

namespace velk {

class SqliteConnection;

// A file that is not a session of this system (a text file, another program's database, a
// session of a schema this build does not know). The text is one line that names the file.
class NotASessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How much a committed cycle is worth keeping through a power cut. WAL keeps the file
// consistent either way; only the last commits before a power cut are at stake.
enum class SessionSync {
  // Every commit reaches the disk before the next cycle is processed: a live session cannot be
  // recorded again, so a power cut may cost the open cycle only.
  Durable,
  // Commits reach the disk at checkpoints: a power cut may cost the last commits, never the
  // file's consistency. For replays, which can simply be run again.
  Fast,
  // Never waits for the disk: a file removed when its run ends (a replay's temporary session),
  // which nobody reads after a crash.
  Throwaway,
};

// A session file that SQLite cannot read as a whole (cut short, overwritten in places, a page
// that fails its checks). The text is one line that names the file and says what is wrong.
class DamagedSessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the measurement table lives: in memory (no file) or in a session file.
struct StoreLocation {
  StoreLocation() = default;
  StoreLocation(std::optional<std::filesystem::path> file,
                SessionSync syncing = SessionSync::Durable, RunDescription thisRun = {})
      : sessionFile(std::move(file)), sync(syncing), run(std::move(thisRun)) {}

  std::optional<std::filesystem::path> sessionFile;
  SessionSync sync = SessionSync::Durable;
  // This process's run, as the session's time axis records it.
  RunDescription run;
};

// Marks an SQLite file as a session of this system ("VELK" in the header's application id), so
// that a session is recognised without guessing from its tables.
inline constexpr std::int32_t kSessionApplicationId = 0x56454C4B;

// Opens `path` as a session for writing: a missing or empty file becomes a new session (WAL
// journal, the table, its indexes, the marker and the schema version, in one transaction); an
// existing session is checked and continued. The connection holds the session's write lock (see
// SessionWriteLock) until it is closed. Throws SessionBusyError when another writer holds the
// file, NotASessionError for any other file, DamagedSessionError for a damaged session and
// DatabaseError or std::system_error when the file cannot be opened.
void openSessionForWriting(SqliteConnection& connection, const std::filesystem::path& path,
                           SessionSync sync);

// How a reader opened a session (see openSessionForReading).
enum class SessionReadLocking {
  // SQLite's locks, shared with any writer: the snapshot holds whatever the writer does.
  Locked,
  // A session without a WAL read as an unchanging file, without locks, so that nothing is
  // created beside it: the snapshot holds as long as the file is not written meanwhile (a writer
  // that starts only writes the file at a checkpoint); see SessionReader::snapshotHeld.
  Unlocked,
};

// Opens an existing session for reading through a connection of its own, read-only: the session
// and its WAL are never written and no file is created beside it, so a session whose writer was
// killed stays as it was left, and a session whose writer still runs is read as of its last
// commit. Where the WAL and its index (-shm) are both there, the index is not written either:
// SQLite rebuilds it in memory when no writer keeps it (the files stay byte-identical). A
// session without a WAL (closed cleanly) is read without locks unless `locking` is Locked; with
// a WAL but no index, SQLite creates the index. `forSalvage` also reads a session cut short, as
// far as its pages go (SQLite refuses a file shorter than its header says otherwise). Returns how
// the session was opened. Throws NotASessionError, DamagedSessionError or DatabaseError.
SessionReadLocking openSessionForReading(SqliteConnection& connection,
                                         const std::filesystem::path& path, bool forSalvage = false,
                                         SessionReadLocking locking = SessionReadLocking::Unlocked);

// What is wrong with the session at `path`, in words, when reading it failed with `sqliteCode`
// (a corruption or short-read code): "the file is cut short: ...".
std::string damageWords(const std::filesystem::path& path, int sqliteCode);
// DamagedSessionError("<path> is damaged: <words>").
DamagedSessionError damagedError(const std::filesystem::path& path, int sqliteCode);

// Whether `code` (an extended SQLite result code) says the file's contents are damaged.
bool isDamageCode(int code);

}  // namespace velk
