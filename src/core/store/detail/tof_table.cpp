/*
 * Expands VELK_TOF_COLUMNS into one array of column declarations, from which both the lookup by
 * name and the CREATE TABLE text are made, so the two agree on order.
 */
#include "core/store/detail/tof_table.h"

namespace velk {

const std::array<TofColumn, kTofColumnCount>& TofDataTable::columns() {
  // The column named "id" becomes the auto-increment key. The string_view makes this a comparison
  // of text, not of pointers.
  static const std::array<TofColumn, kTofColumnCount> kColumns = {{
#define VELK_COLUMN_DECL(field, sql, type, sqltype, nullable) \
  {#field, sql, sqltype, nullable, std::string_view(sql) == "id"},
      VELK_TOF_COLUMNS(VELK_COLUMN_DECL)
#undef VELK_COLUMN_DECL
  }};
  return kColumns;
}

const std::vector<std::string_view>& TofDataTable::primaryKey() {
  static const std::vector<std::string_view> kKey = {"id"};
  return kKey;
}

// A linear search; an undeclared name gives nullopt.
std::optional<std::size_t> TofDataTable::indexOf(std::string_view sqlName) {
  const auto& all = columns();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].sqlName == sqlName) return i;
  }
  return std::nullopt;
}

std::string quoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    // The name a"b comes out as "a""b", which SQL reads back as one identifier.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string TofDataTable::createStatement() {
  // With IF NOT EXISTS an existing table is left as it is, even when its columns differ from the
  // declaration.
  std::string sql = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(name) + " (";
  const char* separator = "";
  for (const TofColumn& column : columns()) {
    sql += separator;
    sql += quoteIdentifier(column.sqlName);
    sql += ' ';
    sql += column.sqlType;
    sql += column.nullable ? " NULL" : " NOT NULL";
    // The key sits on its own column, so no table-level PRIMARY KEY clause follows.
    if (column.primaryKeyAutoIncrement) sql += " PRIMARY KEY AUTOINCREMENT";
    separator = ", ";
  }
  return sql + ");";
}

}  // namespace velk
