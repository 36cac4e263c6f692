/*
 * Drives the transaction policy through begin, run, commit and rollback, and checks the cycle
 * count, the id sequence and the failure count it keeps. Rows go in through cached statements on
 * one in-memory SQLite connection, and a separate count on that connection shows what the table
 * holds. The caller reports each cycle with `cycleAdded`, and it counts as committed only once
 * `commit` succeeds.
 */
#include "core/store/detail/write_transaction.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "core/runtime/diagnostics.h"
#include "core/store/detail/statement_cache.h"
#include "core/store/detail/tof_statements.h"
#include "core/store/detail/tof_table.h"

namespace velk {
namespace {

// The transaction policy on a real table in memory, without the store around it.
class WriteTransactionTest : public ::testing::Test {
 protected:
  WriteTransactionTest() {
    connection.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    connection.execute(TofDataTable::createStatement());
  }
  // Prepared statements belong to their connection, so they are released before it closes.
  // `writes` refers to the cache and must not be used after this.
  ~WriteTransactionTest() override { statements.reset(); }

  std::int64_t insertRow(std::int64_t cycle) {
    RowValues row;
    row.cycleId = cycle;
    row.did = std::string("T1");
    const ColumnMap columns = row.columnMap();
    // SQLite numbers parameters from 1. The INSERT and the bindings both follow the order of
    // `columns`, which keeps each value with its column.
    EXPECT_TRUE(writes.run(statements->insert(columns), "insertData", [&](SqliteStatement& s) {
      int parameter = 1;
      for (const auto& entry : columns) s.bind(parameter++, entry.second);
    }));
    return sqlite3_last_insert_rowid(connection.handle());
  }
  // Counts on the same connection, so rows of a transaction still open are included.
  std::int64_t rows() {
    SqliteStatement count(connection.handle(), tof_sql::countRows());
    count.step();
    return std::get<std::int64_t>(count.column(0));
  }

  CapturedDiagnostics diagnostics;
  SqliteConnection connection;
  std::unique_ptr<StatementCache> statements = std::make_unique<StatementCache>(connection);
  WriteTransaction writes{connection, *statements, diagnostics, std::nullopt};
};

TEST_F(WriteTransactionTest, CommittedCyclesAreCountedAndAnEndedTransactionLosesItsOwn) {
  ASSERT_TRUE(writes.begin("insertData"));
  EXPECT_TRUE(writes.open());
  EXPECT_TRUE(writes.begin("insertData")) << "joins the open one";
  insertRow(1);
  writes.cycleAdded();
  insertRow(2);
  writes.cycleAdded();
  ASSERT_TRUE(writes.commit("insertData"));
  EXPECT_FALSE(writes.open());
  EXPECT_EQ(writes.cyclesCommitted(), 2);

  writes.begin("insertData");
  insertRow(3);
  writes.cycleAdded();
  // Rolls back with a plain statement, which does not by itself tell `writes` that its transaction
  // is over. `ended()` does that and drops the third cycle; otherwise the empty flush below would
  // bring the count to 3.
  writes.run(statements->statement("ROLLBACK;"), "test");
  writes.ended();
  writes.begin("flush");
  writes.commit("flush");
  EXPECT_EQ(writes.cyclesCommitted(), 2);
  EXPECT_EQ(rows(), 2);
}

TEST_F(WriteTransactionTest, TakingBackRowsRemovesThemAndSetsTheSequenceBack) {
  writes.begin("insertData");
  insertRow(1);
  writes.commit("insertData");
  writes.begin("insertData");
  // A braced list is evaluated from left to right, so the ids are 2 and 3 in that order. The
  // sequence is then set to 2 - 1 = 1, its value before these rows.
  const std::vector<std::int64_t> ids{insertRow(2), insertRow(2)};
  writes.takeBackRows(ids, ids.front() - 1);
  EXPECT_TRUE(writes.open()) << "the updates before them stay in the transaction";
  writes.commit("insertData");
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(writes.idSequence(), 1);
  EXPECT_EQ(insertRow(3), 2) << "the next row takes the first id taken back";
}

TEST_F(WriteTransactionTest, AFailedStatementIsOneLineAndCountedButDoesNotStopTheStore) {
  SqliteStatement& update = statements->statement("UPDATE \"tof_data_table\" SET \"id\" = ?;");
  // The update needs a row to work on: on an empty table it would change nothing and succeed.
  insertRow(1);
  // The name passed to `run` is only a label that opens the diagnostic line. The failure comes
  // from putting text into the integer id.
  EXPECT_FALSE(writes.run(update, "updateXuYu",
                          [](SqliteStatement& s) { s.bind(1, SqlValue(std::string("x"))); }));
  EXPECT_EQ(writes.failures(), 1u);
  EXPECT_TRUE(diagnostics.contains("updateXuYu failed: "));
  EXPECT_FALSE(writes.stop().has_value()) << "a refused row is not the storage failing";
  // After the refused update a transaction can still begin, which is what having no stop means to
  // callers.
  EXPECT_TRUE(writes.begin("updateXuYu"));
}

}  // namespace
}  // namespace velk
