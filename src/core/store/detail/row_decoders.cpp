#include "core/store/detail/row_decoders.h"

#include <sqlite3.h>

#include <stdexcept>

#include "core/store/detail/tof_statements.h"
#include "core/store/sqlite_handle.h"
#include "core/store/store_errors.h"

namespace velk {

std::optional<std::int64_t> nullableInteger(const SqlValue& value, const char* column) {
  if (isNull(value)) return std::nullopt;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  throw DatabaseError("Column " + std::string(column) + " holds a value of the wrong type",
                      SQLITE_MISMATCH);
}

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

std::int64_t anchorRangeOf(const SqlValue& value) {
  if (isNull(value)) return 0;
  if (const auto* tof = std::get_if<std::int64_t>(&value)) return *tof;
  throw DatabaseError("A ranging column holds a value that is not an integer", SQLITE_MISMATCH);
}

namespace {

// Each field read straight from its column, with the checks rowFromColumns makes, in the same
// order and with the same words: what a row reads as does not depend on the way it is read.
[[noreturn]] void wrongType(const char* column) {
  throw DatabaseError("Column " + std::string(column) + " holds a value of the wrong type",
                      SQLITE_MISMATCH);
}

// `type` is the column's type as SQLite gives it, asked once per column: asking costs as much as
// reading a number.
void readColumn(const SqliteStatement& selected, int index, int type, const char* column,
                std::int64_t& out) {
  if (type != SQLITE_INTEGER) wrongType(column);
  out = selected.columnInteger(index);
}

// A REAL column hands back an INTEGER for a value stored through another path; accepted.
void readColumn(const SqliteStatement& selected, int index, int type, const char* column,
                double& out) {
  switch (type) {
    case SQLITE_FLOAT:
      out = selected.columnReal(index);
      return;
    case SQLITE_INTEGER:
      out = static_cast<double>(selected.columnInteger(index));
      return;
    default:
      wrongType(column);
  }
}

void readColumn(const SqliteStatement& selected, int index, int type, const char* column,
                std::string& out) {
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) wrongType(column);
  selected.columnText(index, out);
}

// The nullable branch of readRowInto for a field that is never NULL: compiled, never run (such a
// field is read by readRequired).
template <class T>
void readColumn(const SqliteStatement& selected, int index, const char* column, T& out) {
  readColumn(selected, index, selected.columnType(index), column, out);
}

template <class T>
void readColumn(const SqliteStatement& selected, int index, const char* column,
                std::optional<T>& out) {
  const int type = selected.columnType(index);
  if (type == SQLITE_NULL) {
    out.reset();
    return;
  }
  if (!out) out.emplace();
  readColumn(selected, index, type, column, *out);
}

template <class T>
void readRequired(const SqliteStatement& selected, int index, const char* column, T& out) {
  const int type = selected.columnType(index);
  if (type == SQLITE_NULL)
    throw DatabaseError("Column " + std::string(column) + " is NULL", SQLITE_MISMATCH);
  readColumn(selected, index, type, column, out);
}

}  // namespace

void readRowInto(const SqliteStatement& selected, MeasurementRow& row) {
  int index = 0;
#define VELK_READ_FIELD(field, sql, type, sqltype, nullable) \
  if constexpr (nullable) {                                  \
    readColumn(selected, index, sql, row.field);             \
  } else {                                                   \
    readRequired(selected, index, sql, row.field);           \
  }                                                          \
  ++index;
  VELK_TOF_COLUMNS(VELK_READ_FIELD)
#undef VELK_READ_FIELD
}

MeasurementRow rowOf(const SqliteStatement& selected) {
  MeasurementRow row;
  readRowInto(selected, row);
  return row;
}

std::vector<MeasurementRow> readRows(SqliteStatement& query) {
  std::vector<MeasurementRow> rows;
  while (query.step()) rows.push_back(rowOf(query));
  return rows;
}

void readWindowRows(SqliteStatement& query, std::vector<WindowRow>& out) {
  while (query.step()) {
    out.push_back(windowRowOf(
        {query.column(0), query.column(1), query.column(2), query.column(3), query.column(4)}));
  }
}

void forEachRowBatchOf(SqliteStatement& query, std::size_t batchSize,
                       const RowBatchHandler& handle) {
  if (batchSize == 0) batchSize = 1;
  // The batch's rows are read over those of the batch before, keeping their strings' storage.
  std::vector<MeasurementRow> batch;
  batch.reserve(batchSize);
  std::size_t filled = 0;
  while (query.step()) {
    if (filled == batch.size()) batch.emplace_back();
    readRowInto(query, batch[filled]);
    ++filled;
    if (filled >= batchSize) {
      if (!handle(batch)) return;
      filled = 0;
    }
  }
  if (filled > 0) {
    batch.resize(filled);
    handle(batch);
  }
}

const std::string& selectAllRowsStatement() {
  return tof_sql::selectAll();
}

}  // namespace velk
