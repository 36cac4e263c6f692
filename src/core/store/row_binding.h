#pragma once

#include "core/store/measurement_row.h"

namespace velk {

class SqliteStatement;

// Binds the present columns of `row` to parameters 1, 2, ... in declaration order: the INSERT of
// its mask (tof_sql::insertStatement(row.presentColumns())), as its column map would bind them.
// The row's texts are not copied: the row must stay as it is until the statement is reset.
void bindPresentColumns(SqliteStatement& insert, const RowValues& row);

}  // namespace velk
