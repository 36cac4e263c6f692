#pragma once

#include <string>

#include "core/model/measurement_row.h"

namespace velk {

// The table's CSV text written straight from a row's fields, without its map form: the same
// bytes as the header of fieldMap's keys and each row's fieldMap(nullAsEmptyText) values through
// csvValueText and csvField, at a fraction of the cost (an export writes millions of rows).

// Appends the header line: the 42 field names in declaration order.
void appendCsvHeader(std::string& out);
// Appends one row's line (no line break).
void appendCsvRow(std::string& out, const MeasurementRow& row);

}  // namespace velk
