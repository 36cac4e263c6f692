/*
 * Turns rows and rows under construction into hashes, text, maps and column lists. Each method
 * expands VELK_TOF_COLUMNS with its own short macro, so the column list alone decides which fields
 * take part and in what order. Values headed for text or SQL pass through the toSqlValue
 * overloads, which reduce the field types to one variant.
 */
#include "core/model/measurement_row.h"

#include <functional>

namespace velk {
namespace {

SqlValue toSqlValue(std::int64_t value) {
  return value;
}
SqlValue toSqlValue(double value) {
  return value;
}
SqlValue toSqlValue(const std::string& value) {
  return value;
}
// An empty optional becomes monostate, the variant's form of SQL NULL; a filled one goes to the
// overload for its content.
template <class T>
SqlValue toSqlValue(const std::optional<T>& value) {
  if (!value) return std::monostate{};
  return toSqlValue(*value);
}

// Mixing in the shifted seed makes the result depend on field order, so equal values in different
// columns do not simply cancel out.
template <class T>
void hashCombine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Tells the three states apart: no outer value gives "absent", an empty inner one "null", anything
// else its text.
template <class T>
std::string companionFieldText(const Field<T>& field) {
  if (!field) return "absent";
  return sqlValueText(toSqlValue(*field), "null");
}

}  // namespace

std::size_t MeasurementRow::hash() const {
  std::size_t seed = 0;
#define VELK_HASH_FIELD(field, sql, type, sqltype, nullable) hashCombine(seed, field);
  VELK_TOF_COLUMNS(VELK_HASH_FIELD)
#undef VELK_HASH_FIELD
  return seed;
}

std::string MeasurementRow::toString() const {
  std::string text = "TofData(";
  const char* separator = "";
#define VELK_DATA_TEXT(field, sql, type, sqltype, nullable) \
  text += separator;                                        \
  text += #field ": ";                                      \
  text += sqlValueText(toSqlValue(field), "null");          \
  separator = ", ";
  VELK_TOF_COLUMNS(VELK_DATA_TEXT)
#undef VELK_DATA_TEXT
  return text + ")";
}

RowFieldMap MeasurementRow::fieldMap(const ValueConverter& converter) const {
  RowFieldMap json;
// The braces give each expansion its own scope, so that `value` can be declared once per column.
#define VELK_DATA_JSON(field, sql, type, sqltype, nullable)            \
  {                                                                    \
    SqlValue value = toSqlValue(field);                                \
    json.set(#field, converter ? converter(value) : std::move(value)); \
  }
  VELK_TOF_COLUMNS(VELK_DATA_JSON)
#undef VELK_DATA_JSON
  return json;
}

RowValues RowValues::copyWith(const RowValues& changes) const {
  RowValues copy = *this;
// Only the outer optional is tested, so a present null in `changes` overwrites a value, while an
// absent field leaves it alone.
#define VELK_COPY_FIELD(field, sql, type, sqltype, nullable) \
  if (changes.field) copy.field = changes.field;
  VELK_TOF_COLUMNS(VELK_COPY_FIELD)
#undef VELK_COPY_FIELD
  return copy;
}

std::string RowValues::toString() const {
  std::string text = "TofDataTableCompanion(";
  const char* separator = "";
#define VELK_COMPANION_TEXT(field, sql, type, sqltype, nullable) \
  text += separator;                                             \
  text += #field ": ";                                           \
  text += companionFieldText(field);                             \
  separator = ", ";
  VELK_TOF_COLUMNS(VELK_COMPANION_TEXT)
#undef VELK_COMPANION_TEXT
  return text + ")";
}

std::uint64_t RowValues::presentColumns() const {
  std::uint64_t mask = 0;
  std::uint64_t bit = 1;
// The bit moves on for absent columns too, keeping positions fixed: with only the first and third
// columns present the mask is 1 + 4 = 5.
#define VELK_COLUMN_BIT(field, sql, type, sqltype, nullable) \
  if (field) mask |= bit;                                    \
  bit <<= 1;
  VELK_TOF_COLUMNS(VELK_COLUMN_BIT)
#undef VELK_COLUMN_BIT
  return mask;
}

ColumnMap RowValues::columnMap() const {
  ColumnMap columns;
// Dereferencing strips only the outer optional, so a present null is still listed, as monostate.
#define VELK_COLUMN_ENTRY(field, sql, type, sqltype, nullable) \
  if (field) columns.emplace_back(sql, toSqlValue(*field));
  VELK_TOF_COLUMNS(VELK_COLUMN_ENTRY)
#undef VELK_COLUMN_ENTRY
  return columns;
}

}  // namespace velk
