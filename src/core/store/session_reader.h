#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/store/measurement_store.h"
#include "core/store/sqlite_handle.h"

namespace velk {

// Reads a session file's rows through a connection of its own, so that it can run on a thread
// other than the writer's (an export while the app keeps recording). Everything it reads comes
// from one snapshot of the table, taken by snapshot() or the first read.
class SessionReader {
 public:
  // Opens and checks the session (see openSessionForReading). Throws NotASessionError or
  // DatabaseError.
  explicit SessionReader(const std::filesystem::path& path);
  ~SessionReader();
  SessionReader(const SessionReader&) = delete;
  SessionReader& operator=(const SessionReader&) = delete;

  // Starts the snapshot and counts its rows.
  std::int64_t rowCount();
  // Every row of the snapshot in ascending id, `batchSize` at a time; the handler returns false
  // to stop. Memory holds one batch, whatever the table's size. Throws DatabaseError.
  void forEachRowBatch(std::size_t batchSize, const RowBatchHandler& handle);

 private:
  void beginSnapshot();

  SqliteConnection connection_;
  bool inSnapshot_ = false;
};

}  // namespace velk
