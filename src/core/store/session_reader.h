#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/store/measurement_store.h"
#include "core/store/session_axis.h"
#include "core/store/session_file.h"
#include "core/store/sqlite_handle.h"

namespace velk {

// What a salvage of a damaged session read.
struct SalvageTally {
  std::int64_t rows = 0;  // rows read whole and handed over
  // Rows the session held that could not be read: counted from an intact index of the table when
  // there is one, else estimated from the gaps in the row ids (`estimated`); unknown when neither
  // can tell (the end of the table is lost and its last id cannot be read).
  std::optional<std::int64_t> unreadable;
  bool estimated = false;
};

// Reads a session file's rows through a connection of its own, so that it can run on a thread
// other than the writer's (an export while the app keeps recording). Everything it reads comes
// from one snapshot of the table, taken by snapshot() or the first read. It never writes the
// session (see openSessionForReading).
class SessionReader {
 public:
  // Opens and checks the session (see openSessionForReading). Throws NotASessionError,
  // DamagedSessionError or DatabaseError.
  // `forSalvage` and `locking`: see openSessionForReading.
  explicit SessionReader(const std::filesystem::path& path, bool forSalvage = false,
                         SessionReadLocking locking = SessionReadLocking::Unlocked);
  ~SessionReader();
  SessionReader(const SessionReader&) = delete;
  SessionReader& operator=(const SessionReader&) = delete;

  // Starts the snapshot and counts its rows. Throws DamagedSessionError or DatabaseError.
  std::int64_t rowCount();
  // Every row of the snapshot in ascending id, `batchSize` at a time; the handler returns false
  // to stop. Memory holds one batch, whatever the table's size. Throws DamagedSessionError when a
  // page cannot be read, DatabaseError otherwise.
  void forEachRowBatch(std::size_t batchSize, const RowBatchHandler& handle);

  // SQLite's own check of the file: `PRAGMA integrity_check` (every page, every index entry
  // against its row) or, `quick`, `PRAGMA quick_check` (every page and the b-trees' order, no
  // index compared with its table). The problems it names, at most `limit`; none for a sound
  // file. A check that cannot even read the file gives one problem saying so.
  std::vector<std::string> integrityProblems(bool quick, int limit = 100);

  // Every row that can still be read, in ascending id, `batchSize` at a time: past a page that
  // cannot be read, the read goes on at the next id that can. Throws DatabaseError when the
  // table cannot be reached at all.
  SalvageTally forEachReadableRowBatch(std::size_t batchSize, const RowBatchHandler& handle);

  // The runs that wrote the session, in order (none for a session written before cycle times
  // were kept). Throws DamagedSessionError or DatabaseError.
  std::vector<SessionRun> runs();
  // The session's time axis, in row order (see readTimeAxis). Throws DamagedSessionError or
  // DatabaseError.
  std::vector<AxisCycle> timeAxis();
  // The zone events the session recorded, in order (none without the table).
  std::vector<StoredZoneEvent> zoneEvents();
  // The operator's alerts the session recorded, raised and cleared, in order (none without the
  // table).
  std::vector<StoredAlertEvent> alertEvents();
  // How many distinct devices the rows name.
  std::int64_t deviceCount();
  // The rows with ids in `ranges` (inclusive, ascending, disjoint), ascending id, `batchSize` at
  // a time; the handler returns false to stop. Throws as forEachRowBatch.
  void forEachRowBatchIn(const std::vector<IdRange>& ranges, std::size_t batchSize,
                         const RowBatchHandler& handle);

  // Whether everything read so far belongs to one snapshot: always with SQLite's locks; read
  // without them (a session closed cleanly), as long as the file was not written since it was
  // opened. When it was, the read is done again with locks (SessionReadLocking::Locked).
  bool snapshotHeld() const;

 private:
  void beginSnapshot();
  [[noreturn]] void rethrow(const DatabaseError& error) const;

  struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    bool operator==(const FileStamp&) const = default;
  };
  static std::optional<FileStamp> stampOf(const std::filesystem::path& path);

  std::filesystem::path path_;
  SqliteConnection connection_;
  std::optional<FileStamp> unlockedStamp_;  // of the file as opened without locks
  bool inSnapshot_ = false;
};

}  // namespace velk
