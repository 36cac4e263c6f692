/*
 * Checks how a labelled result row becomes a MeasurementRow. Each test starts from nullRow, which
 * gives a readable row with only its keys set, and changes a few labels to show what is picked up,
 * converted or refused.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/store/detail/row_reader.h"
#include "core/store/detail/tof_table.h"

namespace velk {
namespace {

// Every column NULL except the keys, under `prefix.` (or bare when prefix is empty).
ResultRow nullRow(const std::string& prefix, std::int64_t id, std::int64_t cycle) {
  ResultRow row;
  for (const TofColumn& column : TofDataTable::columns()) {
    row[prefix + std::string(column.sqlName)] = SqlValue();
  }
  // Set after the loop, which has just put NULL under these two labels as well; a row with a null
  // key is refused.
  row[prefix + "id"] = id;
  row[prefix + "cycle_id"] = cycle;
  return row;
}

TEST(RowReader, ReadsEveryColumnUnderThePrefix) {
  ResultRow row = nullRow("t.", 4, 21);
  // Bare labels of a joined table must not be picked up.
  for (const auto& [label, value] : nullRow("", 99, 99)) row[label] = std::string("wrong");
  row["t.did"] = std::string("0A1BFF");
  row["t.class"] = std::string("hit");
  row["t.tof14"] = std::int64_t{-3};
  row["t.speed"] = 1.25;

  const MeasurementRow data = readMeasurementRow(row, "t");
  // The columns not set here must come back empty, so the comparison also catches a value read
  // from the wrong label.
  MeasurementRow expected;
  expected.id = 4;
  expected.cycleId = 21;
  expected.did = "0A1BFF";
  expected.class_ = "hit";
  expected.tof14 = -3;
  expected.speed = 1.25;
  EXPECT_EQ(data, expected);
}

TEST(RowReader, WithoutPrefixReadsBareNamesAndIntegerRealBecomesDouble) {
  ResultRow row = nullRow("", 1, 2);
  row["speed"] = std::int64_t{3};
  const MeasurementRow data = readMeasurementRow(row);
  EXPECT_EQ(data.speed, std::optional<double>(3.0));
  EXPECT_FALSE(data.periodId.has_value());
}

TEST(RowReader, RefusesRowsItCannotRead) {
  ResultRow missing = nullRow("", 1, 2);
  // An erased label differs from a NULL one: misc may be NULL, but its column has to be in the
  // result.
  missing.erase("misc");
  ResultRow nullKey = nullRow("", 1, 2);
  nullKey["cycle_id"] = SqlValue();
  ResultRow textInInteger = nullRow("", 1, 2);
  // Text made of digits is still text; it is refused, not converted to 12.
  textInInteger["tof3"] = std::string("12");
  for (const ResultRow* bad : {&missing, &nullKey, &textInInteger}) {
    EXPECT_THROW(readMeasurementRow(*bad), std::invalid_argument);
  }
  // The row has only bare labels, so a lookup of t.id finds nothing and must not fall back to id.
  EXPECT_THROW(readMeasurementRow(nullRow("", 1, 2), "t"), std::invalid_argument);
}

}  // namespace
}  // namespace velk
