#include "core/store/session_reader.h"

#include <vector>

#include "core/store/session_file.h"

namespace velk {

SessionReader::SessionReader(const std::filesystem::path& path) {
  openSessionForReading(connection_, path);
}

SessionReader::~SessionReader() {
  if (inSnapshot_) {
    try {
      connection_.execute("COMMIT;");
    } catch (const DatabaseError&) {
      // Only a read ends here; closing the connection releases it either way.
    }
  }
}

void SessionReader::beginSnapshot() {
  if (inSnapshot_) return;
  // A read transaction: the count and every batch see the same table, however long the export
  // takes and whatever the writer commits meanwhile.
  connection_.execute("BEGIN;");
  inSnapshot_ = true;
}

std::int64_t SessionReader::rowCount() {
  beginSnapshot();
  SqliteStatement count(connection_.handle(), "SELECT count(*) FROM \"tof_data_table\";");
  count.step();
  const SqlValue value = count.column(0);
  const auto* number = std::get_if<std::int64_t>(&value);
  return number ? *number : 0;
}

void SessionReader::forEachRowBatch(std::size_t batchSize, const RowBatchHandler& handle) {
  beginSnapshot();
  SqliteStatement query(connection_.handle(), selectAllRowsStatement());
  forEachRowBatchOf(query, batchSize, handle);
}

}  // namespace velk
