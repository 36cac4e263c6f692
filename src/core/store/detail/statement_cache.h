#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/model/measurement_row.h"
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
  // The INSERT of the columns `mask` names (see tof_sql::insertStatement), of `rows` rows at once
  // (at most kRowsPerInsert); its failures are told in the words of the one-row INSERT.
  SqliteStatement& insert(std::uint64_t mask, std::size_t rows = 1);
  static constexpr std::size_t kRowsPerInsert = 16;
  // How many statements are prepared (tests).
  std::size_t size() const { return statements_.size() + inserts_.size(); }

 private:
  SqliteConnection& connection_;
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> statements_;
  // By mask, then by rows - 1.
  std::unordered_map<std::uint64_t, std::array<std::unique_ptr<SqliteStatement>, kRowsPerInsert>>
      inserts_;
};

}  // namespace velk
