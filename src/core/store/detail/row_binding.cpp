/*
 * Binds a row's present fields to consecutive statement parameters, choosing an integer, real,
 * text or null binding by each field's type. An absent field takes no parameter, while a present
 * null takes one and is bound as NULL.
 */
#include "core/store/detail/row_binding.h"

#include "core/store/sqlite_handle.h"

namespace velk {
namespace {

void bindValue(SqliteStatement& insert, int parameter, std::int64_t value) {
  insert.bindInteger(parameter, value);
}
void bindValue(SqliteStatement& insert, int parameter, double value) {
  insert.bindReal(parameter, value);
}
void bindValue(SqliteStatement& insert, int parameter, const std::string& value) {
  insert.bindTextUntilReset(parameter, value);
}
template <class T>
void bindValue(SqliteStatement& insert, int parameter, const Value<T>& value) {
  if (value) {
    bindValue(insert, parameter, *value);
  } else {
    insert.bindNull(parameter);
  }
}

}  // namespace

void bindPresentColumns(SqliteStatement& insert, const RowValues& row, int firstParameter) {
  // Counts bound fields, not columns: with only the first and third columns present, they go to
  // firstParameter and firstParameter + 1.
  int parameter = firstParameter;
#define VELK_BIND_FIELD(field, sql, type, sqltype, nullable) \
  if (row.field) bindValue(insert, parameter++, *row.field);
  VELK_TOF_COLUMNS(VELK_BIND_FIELD)
#undef VELK_BIND_FIELD
}

}  // namespace velk
