/*
 * Finds a statement by its SQL text, or an INSERT by column mask and row count, and prepares it
 * only when its slot is empty.
 */
#include "core/store/detail/statement_cache.h"

#include <stdexcept>

#include "core/store/detail/tof_statements.h"

namespace velk {

SqliteStatement& StatementCache::statement(const std::string& sql) {
  // The map holds pointers, so a reference handed out earlier stays valid when a new text makes it
  // rehash.
  auto& slot = statements_[sql];
  if (!slot) slot = std::make_unique<SqliteStatement>(connection_.handle(), sql);
  return *slot;
}

SqliteStatement& StatementCache::insert(const ColumnMap& columns) {
  return insert(tof_sql::columnMask(columns));
}

SqliteStatement& StatementCache::insert(std::uint64_t mask, std::size_t rows) {
  // Checked before the lookup, since rows - 1 would wrap for 0; 3 rows use slot 2.
  if (rows == 0 || rows > kRowsPerInsert) throw std::out_of_range("an INSERT of 1 to 16 rows");
  auto& slot = inserts_[mask][rows - 1];
  if (!slot) {
    const std::string sql = tof_sql::insertStatement(mask, rows);
    slot = rows == 1 ? std::make_unique<SqliteStatement>(connection_.handle(), sql)
                     : std::make_unique<SqliteStatement>(connection_.handle(), sql,
                                                         tof_sql::insertStatement(mask));
  }
  return *slot;
}

}  // namespace velk
