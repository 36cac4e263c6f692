#pragma once

#include "core/model/measurement_row.h"

namespace velk {

class SqliteStatement;

// Binds the present columns of `row` to parameters firstParameter, ... in declaration order: the
// INSERT of its mask (tof_sql::insertStatement(row.presentColumns())), as its column map would bind
// them. The row's texts are not copied: the row must stay as it is until the statement is reset.
void bindPresentColumns(SqliteStatement& insert, const RowValues& row, int firstParameter = 1);

}  // namespace velk
