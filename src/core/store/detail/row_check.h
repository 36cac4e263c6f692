#pragma once

#include <string>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {

enum class WriteMode { Insert, Update };

// SQL names of the columns that make the row unwritable: a present null in a NOT NULL column
// (id, cycle_id), and on insert an absent cycle_id. Empty when the row may be written.
std::vector<std::string> failedColumns(const RowValues& row, WriteMode mode);

// Throws InvalidDataError naming the row and every failed column when the row may not be written.
void checkRow(const RowValues& row, WriteMode mode);

}  // namespace velk
