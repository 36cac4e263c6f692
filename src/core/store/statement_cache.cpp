/*
 * Prepares SQL statements on demand and reuses them, with a one-entry shortcut for repeated INSERT
 * shapes.
 */
#include "core/store/statement_cache.h"

#include "core/store/tof_statements.h"

namespace velk {

SqliteStatement& StatementCache::statement(const std::string& sql) {
  auto& slot = statements_[sql];
  if (!slot) slot = std::make_unique<SqliteStatement>(connection_.handle(), sql);
  return *slot;
}

SqliteStatement& StatementCache::insert(const ColumnMap& columns) {
  return insert(tof_sql::columnMask(columns));
}

SqliteStatement& StatementCache::insert(std::uint64_t mask) {
  // The null test matters because lastMask_ starts at 0, so mask 0 would otherwise match before
  // any INSERT exists.
  if (lastInsert_ != nullptr && lastMask_ == mask) return *lastInsert_;
  auto& slot = inserts_[mask];
  if (!slot)
    slot = std::make_unique<SqliteStatement>(connection_.handle(), tof_sql::insertStatement(mask));
  lastMask_ = mask;
  lastInsert_ = slot.get();
  return *slot;
}

}  // namespace velk
