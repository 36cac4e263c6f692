#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/store/measurement_row.h"
#include "core/store/sqlite_handle.h"

namespace velk {

// The prepared statements of one connection, each prepared once on first use: by SQL text, and
// the INSERTs by the set of columns a row names. Must be destroyed (or cleared) before the
// connection closes.
class StatementCache {
 public:
  explicit StatementCache(SqliteConnection& connection) : connection_(connection) {}

  SqliteStatement& statement(const std::string& sql);
  SqliteStatement& insert(const ColumnMap& columns);
  // The INSERT of the columns `mask` names (see tof_sql::insertStatement).
  SqliteStatement& insert(std::uint64_t mask);
  // How many statements are prepared (tests).
  std::size_t size() const { return statements_.size() + inserts_.size(); }

 private:
  SqliteConnection& connection_;
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> statements_;
  std::unordered_map<std::uint64_t, std::unique_ptr<SqliteStatement>> inserts_;
  // The INSERT asked for last: a cycle's rows come in runs of one shape.
  std::uint64_t lastMask_ = 0;
  SqliteStatement* lastInsert_ = nullptr;
};

}  // namespace velk
