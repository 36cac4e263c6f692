/*
 * Builds the SQL text for tof_data_table and its id sequence. The fixed texts are static strings
 * made on first call and returned by reference, while the INSERT texts are built anew on each call
 * from a column map or a bit mask. columnMask turns the first form into the second. The order of
 * the parameters in a text is the order its caller must bind them in, so a change to a text here
 * needs the same change where it is bound.
 */
#include "core/store/detail/tof_statements.h"

#include "core/protocol/protocol_constants.h"
#include "core/store/detail/tof_table.h"

namespace velk::tof_sql {
namespace {

// Plain text, so that a statement built during another file's static initialisation finds it.
constexpr const char* kTable = "\"tof_data_table\"";

// The columns in declaration order, joined once; selectAll and selectWindow both return their
// values in this order.
const std::string& columnList() {
  static const std::string kColumns = [] {
    std::string list;
    const char* separator = "";
    for (const TofColumn& column : TofDataTable::columns()) {
      list += separator;
      list += quoteIdentifier(column.sqlName);
      separator = ", ";
    }
    return list;
  }();
  return kColumns;
}

// Shared by the two position queries, so that one reader can take the same five result columns, 0
// to 4, from either.
constexpr const char* kPositionColumns =
    "SELECT \"cycle_id\", \"period_id\", \"xu\", \"yu\", \"id\" FROM ";
// The last two parameters bound the ids looked at: a span where the rows asked for lie (see
// RowLocator), which the table reads by id, with no index of its own.
constexpr const char* kOfOneTagAndCycle =
    " WHERE \"cycle_id\" = ? AND \"did\" = ? AND \"period_id\" = ? AND \"id\" >= ?"
    " AND \"id\" BETWEEN ? AND ?;";
// Has no closing semicolon because an ORDER BY follows it, whereas kOfOneTagAndCycle has one and
// must come last in its statement.
constexpr const char* kInSpan = " AND \"id\" BETWEEN ? AND ?";

}  // namespace

const std::string& selectAll() {
  static const std::string kText =
      "SELECT " + columnList() + " FROM " + kTable + " ORDER BY \"id\";";
  return kText;
}

// The id has two lower bounds, the reach and the start of the span, and the higher one wins: a
// reach of 100 with a span of 80 to 150 reads ids 100 to 150.
const std::string& selectWindow() {
  static const std::string kText = "SELECT " + columnList() + " FROM " + kTable +
                                   " WHERE \"cycle_id\" BETWEEN ? AND ? AND \"did\" = ?"
                                   " AND \"id\" >= ?" +
                                   kInSpan + " ORDER BY \"id\";";
  return kText;
}

const std::string& selectWindowPositions() {
  static const std::string kText = std::string(kPositionColumns) + kTable +
                                   " WHERE \"cycle_id\" BETWEEN ? AND ? AND \"did\" = ?"
                                   " AND \"id\" >= ?" +
                                   kInSpan + " ORDER BY \"id\";";
  return kText;
}

const std::string& selectPositionsFrom() {
  static const std::string kText = std::string(kPositionColumns) + kTable +
                                   " WHERE \"cycle_id\" >= ? AND \"did\" = ? AND \"id\" >= ?" +
                                   kInSpan + " ORDER BY \"id\";";
  return kText;
}

// Rows come newest first, so the LIMIT keeps the highest ids. The bound is strict: the row whose
// id is passed is itself left out.
const std::string& selectAnchorTofs() {
  static const std::string kText =
      std::string("SELECT \"tof1\", \"tof2\", \"tof7\", \"tof8\" FROM ") + kTable +
      " WHERE \"did\" = ? AND \"dida2a\" = ? AND \"id\" < ? ORDER BY \"id\" DESC LIMIT ?;";
  return kText;
}

// The id is the primary key, so this gives one row at most, and none when the row belongs to
// another did or dida2a.
const std::string& selectAnchorTofsOf() {
  static const std::string kText =
      std::string("SELECT \"tof1\", \"tof2\", \"tof7\", \"tof8\" FROM ") + kTable +
      " WHERE \"id\" = ? AND \"did\" = ? AND \"dida2a\" = ?;";
  return kText;
}

const std::string& selectLocatedColumns() {
  static const std::string kText =
      std::string("SELECT \"id\", \"cycle_id\", \"did\", \"period_id\", \"dida2a\" FROM ") +
      kTable + " WHERE \"id\" >= ? ORDER BY \"id\";";
  return kText;
}

// The SET values are bound first, so the shared WHERE starts at parameter 3 here, but at 4 in
// updateRawPosition, which sets three columns.
const std::string& updateEvent() {
  static const std::string kText =
      std::string("UPDATE ") + kTable + " SET \"class\" = ?, \"params\" = ?" + kOfOneTagAndCycle;
  return kText;
}

const std::string& updateRawPosition() {
  static const std::string kText = std::string("UPDATE ") + kTable +
                                   " SET \"xu\" = ?, \"yu\" = ?, \"zu\" = ?" + kOfOneTagAndCycle;
  return kText;
}

const std::string& updateParams() {
  static const std::string kText =
      std::string("UPDATE ") + kTable + " SET \"params\" = ? WHERE \"id\" = ?;";
  return kText;
}

const std::string& updateSmoothedPeriod() {
  static const std::string kText =
      std::string("UPDATE ") + kTable + " SET \"x\" = ?, \"y\" = ?" + kOfOneTagAndCycle;
  return kText;
}

// The text lists every x before the first y, while the parameters go in pairs per period, hence
// the explicit numbers: period 0 takes ?1 and ?2, period 3 takes ?7 and ?8.
const std::string& updateSmoothedCycle() {
  static const std::string kText = [] {
    std::string x = "CASE \"period_id\"";
    std::string y = "CASE \"period_id\"";
    for (int period = 0; period < kPeriodsPerCycle; ++period) {
      x += " WHEN " + std::to_string(period) + " THEN ?" + std::to_string(2 * period + 1);
      y += " WHEN " + std::to_string(period) + " THEN ?" + std::to_string(2 * period + 2);
    }
    // A CASE without ELSE gives NULL, so the period_id range keeps rows of other periods from
    // losing their x and y. The numbers 33 to 37 follow the 32 values of sixteen periods and must
    // move if kPeriodsPerCycle changes.
    return std::string("UPDATE ") + kTable + " SET \"x\" = " + x + " END, \"y\" = " + y +
           " END WHERE \"cycle_id\" = ?33 AND \"did\" = ?34 AND \"period_id\" BETWEEN 0 AND " +
           std::to_string(kPeriodsPerCycle - 1) +
           " AND \"id\" >= ?35 AND \"id\" BETWEEN ?36 AND ?37;";
  }();
  return kText;
}

const std::string& deleteRow() {
  static const std::string kText = std::string("DELETE FROM ") + kTable + " WHERE \"id\" = ?;";
  return kText;
}

// SQLite keeps this table for AUTOINCREMENT and adds the entry with the first insert; until then
// the query gives no row.
const std::string& selectSequence() {
  static const std::string kText = "SELECT seq FROM sqlite_sequence WHERE name = 'tof_data_table';";
  return kText;
}

// An UPDATE, so it changes nothing while the table has no entry in sqlite_sequence.
const std::string& setSequence() {
  static const std::string kText =
      "UPDATE sqlite_sequence SET seq = ? WHERE name = 'tof_data_table';";
  return kText;
}

const std::string& countRows() {
  static const std::string kText = std::string("SELECT count(*) FROM ") + kTable + ";";
  return kText;
}

const std::string& userVersion() {
  static const std::string kText = "PRAGMA user_version;";
  return kText;
}

// Needs at least one column: an empty map would give empty parentheses, which SQLite does not
// accept.
std::string insertStatement(const ColumnMap& columns) {
  std::string names;
  std::string marks;
  const char* separator = "";
  for (const auto& [name, value] : columns) {
    names += separator;
    names += quoteIdentifier(name);
    marks += separator;
    marks += '?';
    separator = ", ";
  }
  return std::string("INSERT INTO ") + kTable + " (" + names + ") VALUES (" + marks + ");";
}

std::string insertStatement(std::uint64_t mask) {
  return insertStatement(mask, 1);
}

// Each row repeats the same group of marks. A mask of 5 (bits 0 and 2) with 2 rows names the first
// and third declared columns and gives "(?, ?), (?, ?)", four parameters bound row after row. Both
// the mask and `rows` must be nonzero for the text to be valid SQL.
std::string insertStatement(std::uint64_t mask, std::size_t rows) {
  std::string names;
  std::string marks;
  const char* separator = "";
  const auto& declared = TofDataTable::columns();
  for (std::size_t position = 0; position < declared.size(); ++position) {
    if ((mask & (std::uint64_t{1} << position)) == 0) continue;
    names += separator;
    names += quoteIdentifier(declared[position].sqlName);
    marks += separator;
    marks += '?';
    separator = ", ";
  }
  std::string values;
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) values += ", ";
    values += "(" + marks + ")";
  }
  return std::string("INSERT INTO ") + kTable + " (" + names + ") VALUES " + values + ";";
}

// Walks the map and the declaration side by side, and position only moves forward. So each name
// must be a declared column and the map must iterate in declaration order; the inner scan has no
// other end. Columns at positions 1 and 3 give 2 + 8 = 10.
std::uint64_t columnMask(const ColumnMap& columns) {
  std::uint64_t mask = 0;
  std::size_t position = 0;
  const auto& declared = TofDataTable::columns();
  for (const auto& entry : columns) {
    while (declared[position].sqlName != entry.first) ++position;
    mask |= std::uint64_t{1} << position;
  }
  return mask;
}

}  // namespace velk::tof_sql
