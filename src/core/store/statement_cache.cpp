/*
 * Looks up a prepared statement by SQL text or by column mask and prepares it on a miss.
 */
#include "core/store/statement_cache.h"

#include "core/store/tof_statements.h"

namespace velk {

SqliteStatement& StatementCache::statement(const std::string& sql) {
  auto& slot = statements_[sql];
  // A prepare that throws leaves the slot empty, so the next call tries again.
  if (!slot) slot = std::make_unique<SqliteStatement>(connection_.handle(), sql);
  return *slot;
}

SqliteStatement& StatementCache::insert(const ColumnMap& columns) {
  auto& slot = inserts_[tof_sql::columnMask(columns)];
  if (!slot)
    slot =
        std::make_unique<SqliteStatement>(connection_.handle(), tof_sql::insertStatement(columns));
  return *slot;
}

}  // namespace velk
