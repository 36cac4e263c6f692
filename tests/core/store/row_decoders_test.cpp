#include "core/store/detail/row_decoders.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/store/detail/row_reader.h"
#include "core/store/detail/tof_table.h"
#include "core/store/sqlite_handle.h"
#include "core/store/store_errors.h"

namespace velk {
namespace {

// A table with the measurement table's columns and no types or constraints, so that any value
// of any type can stand in any column, as in a file this program did not write.
struct LooseTable {
  LooseTable() {
    connection.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    std::string columns;
    for (const TofColumn& column : TofDataTable::columns()) {
      if (!columns.empty()) columns += ", ";
      columns += quoteIdentifier(column.sqlName);
    }
    connection.execute("CREATE TABLE \"t\" (" + columns + ");");
    select = "SELECT " + columns + " FROM \"t\" ORDER BY rowid;";
  }
  SqliteConnection connection;
  std::string select;
};

// What a row reads as, or the error's words, read through the SqlValues as rowFromColumns reads
// them: what the readers read must not depend on the way a row is read.
std::string throughValues(const SqliteStatement& selected) {
  TofColumnValues values;
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = selected.column(static_cast<int>(i));
  try {
    return rowFromColumns(values).toString();
  } catch (const std::invalid_argument& error) {
    return std::string("error: ") + error.what();
  }
}

std::string straight(const SqliteStatement& selected, MeasurementRow& reused) {
  try {
    readRowInto(selected, reused);
    if (!(rowOf(selected) == reused)) return "rowOf and readRowInto differ";
    return reused.toString();
  } catch (const DatabaseError& error) {
    if ((error.code() & 0xFF) != SQLITE_MISMATCH) return "not a type mismatch";
    return std::string("error: ") + error.what();
  }
}

TEST(RowDecoders, ReadStraightFromTheColumnsAsThroughTheirValues) {
  LooseTable table;
  // Each row sets a few columns over all NULLs; the rows are read one after the other into the
  // same row, so that a value left over from the row before would show.
  const std::vector<std::string> rows = {
      "id, cycle_id, did, tof1, speed, params) VALUES (1, 5, 'A1', 300, 1.25, 'p q'",
      "id, cycle_id, period_id, xu, speed, misc) VALUES (2, 6, 3, -40, 7, ''",
      "id, cycle_id, did, class) VALUES (3, 7, X'41420043', 'hit'",
      "id, cycle_id) VALUES (4, 8",
      "id, cycle_id, tof3) VALUES (5, 9, '12'",
      "id, cycle_id, xu) VALUES (6, 9, 1.5",
      "id, cycle_id, did) VALUES (7, 9, 12",
      "id, cycle_id, speed) VALUES (8, 9, 'fast'",
      "id) VALUES (9",
      "cycle_id) VALUES (10",
      "id, cycle_id, qf) VALUES (11, 2, 4.5",
      "id, cycle_id, did, dida2a, params) VALUES (12, 3, 'A2', 'A3', 'long enough to need storage'",
  };
  for (const std::string& row : rows) table.connection.execute("INSERT INTO \"t\" (" + row + ");");
  SqliteStatement selected(table.connection.handle(), table.select);
  MeasurementRow reused;
  reused.did = std::string("left over");
  reused.speed = 99.0;
  std::size_t read = 0;
  std::size_t refused = 0;
  while (selected.step()) {
    const std::string expected = throughValues(selected);
    EXPECT_EQ(straight(selected, reused), expected) << rows[read];
    refused += expected.rfind("error: ", 0) == 0 ? 1 : 0;
    ++read;
  }
  EXPECT_EQ(read, rows.size());
  EXPECT_EQ(refused, 7u);
}

// The batches hand over every row once, in order, the last one short.
TEST(RowDecoders, BatchesHandOverEveryRowInOrder) {
  LooseTable table;
  for (int id = 1; id <= 23; ++id) {
    table.connection.execute("INSERT INTO \"t\" (id, cycle_id, did) VALUES (" + std::to_string(id) +
                             ", 1, 'T" + std::to_string(id % 4) + "');");
  }
  for (std::size_t batchSize :
       {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{23}, std::size_t{100}}) {
    SqliteStatement selected(table.connection.handle(), table.select);
    std::vector<std::size_t> sizes;
    std::vector<std::int64_t> ids;
    std::vector<std::string> dids;
    forEachRowBatchOf(selected, batchSize, [&](const std::vector<MeasurementRow>& batch) {
      sizes.push_back(batch.size());
      for (const MeasurementRow& row : batch) {
        ids.push_back(row.id);
        dids.push_back(*row.did);
      }
      return true;
    });
    ASSERT_EQ(ids.size(), 23u) << batchSize;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(ids[i], static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(dids[i], "T" + std::to_string((i + 1) % 4));
    }
    const std::size_t full = std::max<std::size_t>(batchSize, 1);
    for (std::size_t b = 0; b + 1 < sizes.size(); ++b) EXPECT_EQ(sizes[b], full);
  }
}

}  // namespace
}  // namespace velk
