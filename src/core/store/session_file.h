#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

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

// Where the measurement table lives: in memory (no file) or in a session file.
struct StoreLocation {
  std::optional<std::filesystem::path> sessionFile;
  SessionSync sync = SessionSync::Durable;
};

// Marks an SQLite file as a session of this system ("VELK" in the header's application id), so
// that a session is recognised without guessing from its tables.
inline constexpr std::int32_t kSessionApplicationId = 0x56454C4B;

// Opens `path` as a session for writing: a missing or empty file becomes a new session (WAL
// journal, the table, its indexes, the marker and the schema version, in one transaction); an
// existing session is checked and continued. Throws NotASessionError for any other file and
// DatabaseError when SQLite cannot open it.
void openSessionForWriting(SqliteConnection& connection, const std::filesystem::path& path,
                           SessionSync sync);

// Opens an existing session for reading through a connection of its own. The file is opened for
// writing when it can be, so that a session whose writer was killed is recovered from its
// journal first; read-only otherwise. Throws NotASessionError or DatabaseError.
void openSessionForReading(SqliteConnection& connection, const std::filesystem::path& path);

}  // namespace velk
