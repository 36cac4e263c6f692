/*
 * Turns SQLite query results into typed rows. Whole rows are decoded one step at a time and either
 * gathered in a vector or handed over in batches, while window rows take a shorter path of five
 * columns. A column of the wrong type ends the read with a DatabaseError carrying SQLITE_MISMATCH.
 */
#include "core/store/row_decoders.h"

#include <sqlite3.h>

#include <stdexcept>

#include "core/store/row_reader.h"
#include "core/store/sqlite_handle.h"
#include "core/store/store_errors.h"
#include "core/store/tof_statements.h"

namespace velk {

std::optional<std::int64_t> nullableInteger(const SqlValue& value, const char* column) {
  if (isNull(value)) return std::nullopt;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  throw DatabaseError("Column " + std::string(column) + " holds a value of the wrong type",
                      SQLITE_MISMATCH);
}

// Columns are matched by position, so the SELECT must list cycle_id, period_id, xu, yu and id in
// this order.
WindowRow windowRowOf(const std::array<SqlValue, 5>& columns) {
  WindowRow row;
  const std::optional<std::int64_t> cycle = nullableInteger(columns[0], "cycle_id");
  if (!cycle) throw DatabaseError("Column cycle_id is NULL", SQLITE_MISMATCH);
  row.cycleId = *cycle;
  row.periodId = nullableInteger(columns[1], "period_id");
  row.xu = nullableInteger(columns[2], "xu");
  row.yu = nullableInteger(columns[3], "yu");
  row.id = nullableInteger(columns[4], "id").value_or(0);
  return row;
}

// NULL becomes 0, so the caller cannot tell it from a stored 0.
std::int64_t anchorRangeOf(const SqlValue& value) {
  if (isNull(value)) return 0;
  if (const auto* tof = std::get_if<std::int64_t>(&value)) return *tof;
  throw DatabaseError("A ranging column holds a value that is not an integer", SQLITE_MISMATCH);
}

MeasurementRow rowOf(const SqliteStatement& selected) {
  TofColumnValues values;
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = selected.column(static_cast<int>(i));
  // Translated so that callers see the same error type as from the other decoders here.
  try {
    return rowFromColumns(values);
  } catch (const std::invalid_argument& error) {
    throw DatabaseError(error.what(), SQLITE_MISMATCH);
  }
}

std::vector<MeasurementRow> readRows(SqliteStatement& query) {
  std::vector<MeasurementRow> rows;
  while (query.step()) rows.push_back(rowOf(query));
  return rows;
}

// Appends without clearing, so rows already in out stay ahead of the new ones.
void readWindowRows(SqliteStatement& query, std::vector<WindowRow>& out) {
  while (query.step()) {
    out.push_back(windowRowOf(
        {query.column(0), query.column(1), query.column(2), query.column(3), query.column(4)}));
  }
}

void forEachRowBatchOf(SqliteStatement& query, std::size_t batchSize,
                       const RowBatchHandler& handle) {
  if (batchSize == 0) batchSize = 1;
  std::vector<MeasurementRow> batch;
  batch.reserve(batchSize);
  while (query.step()) {
    batch.push_back(rowOf(query));
    if (batch.size() >= batchSize) {
      // With batchSize 2, five rows arrive as 2, 2 and 1; a false return ends the read before the
      // next step.
      if (!handle(batch)) return;
      batch.clear();
    }
  }
  if (!batch.empty()) handle(batch);
}

const std::string& selectAllRowsStatement() {
  return tof_sql::selectAll();
}

}  // namespace velk
