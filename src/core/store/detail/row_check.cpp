/*
 * Decides whether a row may be written: failedColumns lists the offending columns, and checkRow
 * turns a non-empty list into one InvalidDataError.
 */
#include "core/store/detail/row_check.h"

#include "core/store/store_errors.h"

namespace velk {

std::vector<std::string> failedColumns(const RowValues& row, WriteMode mode) {
  std::vector<std::string> failed;
  // Neither NOT NULL column has a default, so a present null can never be stored.
  if (row.id && !*row.id) failed.emplace_back("id");
  if (row.cycleId && !*row.cycleId) failed.emplace_back("cycle_id");
  // Excludes the test above, so cycle_id is listed at most once.
  if (mode == WriteMode::Insert && !row.cycleId) failed.emplace_back("cycle_id");
  return failed;
}

void checkRow(const RowValues& row, WriteMode mode) {
  std::vector<std::string> failed = failedColumns(row, mode);
  if (failed.empty()) return;
  std::string message = "Invalid row " + row.toString() + ":";
  const char* separator = " ";
  for (const std::string& column : failed) {
    message += separator;
    message += column;
    // An absent cycleId can only have failed the insert rule, so it gets other words than a
    // present null.
    message +=
        (row.cycleId || column != "cycle_id") ? " may not be null" : " is required but absent";
    separator = ", ";
  }
  throw InvalidDataError(message);
}

}  // namespace velk
