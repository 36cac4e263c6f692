#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/model/sql_value.h"
#include "core/model/window_row.h"
#include "core/store/row_batch_handler.h"

namespace velk {

class SqliteStatement;

// What the store's queries return, turned into values. A value of the wrong type is a table this
// program did not write: DatabaseError (SQLITE_MISMATCH).

// An INTEGER column that may hold NULL.
std::optional<std::int64_t> nullableInteger(const SqlValue& value, const char* column);
// A window row from cycle_id, period_id, xu, yu and id, in that order.
WindowRow windowRowOf(const std::array<SqlValue, 5>& columns);
// A ranging value of an anchor-to-anchor row; NULL as 0.
std::int64_t anchorRangeOf(const SqlValue& value);

// A row of a statement that selects every column in declaration order.
MeasurementRow rowOf(const SqliteStatement& selected);
// The same, read over `row` (whose strings keep their storage).
void readRowInto(const SqliteStatement& selected, MeasurementRow& row);
// Every row `query` selects (every column), in order.
std::vector<MeasurementRow> readRows(SqliteStatement& query);
// Every window row `query` selects (the columns of windowRowOf), appended to `out`.
void readWindowRows(SqliteStatement& query, std::vector<WindowRow>& out);
// Steps `query` to its end, handing its rows over `batchSize` at a time (at least one) until
// `handle` returns false. Both the store and a session reader export through it.
void forEachRowBatchOf(SqliteStatement& query, std::size_t batchSize,
                       const RowBatchHandler& handle);
// SELECT of every column of every row, ascending id.
const std::string& selectAllRowsStatement();

}  // namespace velk
