/*
 * Holds the direct CSV text of a measurement row to the text its map form gives. Each row goes
 * through appendCsvRow and, separately, through fieldMap, csvValueText and encodeCsv, and the two
 * strings must match byte for byte. The header is held to the map's keys in the same way, so
 * columns and values keep one common order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/export/csv_row_text.h"
#include "core/export/csv_writer.h"

namespace velk {
namespace {

// A row's line as the map form gives it: each value of fieldMap(nullAsEmptyText) in key order.
std::string lineThroughTheMap(const MeasurementRow& row) {
  const RowFieldMap map = row.fieldMap(nullAsEmptyText);
  CsvLine fields;
  for (const auto& entry : map) fields.push_back(csvValueText(entry.second));
  // One line makes a text without a closing CR LF, so appendCsvRow must not add one either.
  return encodeCsv({fields});
}

TEST(CsvRowText, RowsWriteTheBytesOfTheirMapForm) {
  MeasurementRow plain;
  plain.id = 1;
  plain.cycleId = 9;

  MeasurementRow full;
  full.id = std::numeric_limits<std::int64_t>::max();
  full.cycleId = std::numeric_limits<std::int64_t>::min();
  full.periodId = 15;
  full.did = "0A1BFF";
  full.tof1 = -1;
  full.xu = 0;
  full.speed = 1.0;
  full.spin = std::numeric_limits<std::int64_t>::min();
  full.arrsi = -73;
  full.class_ = "hit";
  full.params = "HCO: 1, MBY: \"2\"";
  full.misc = "line\r\nbreak";

  // Reals in their shortest form, with ".0" for whole numbers.
  std::vector<MeasurementRow> reals;
  // Comparing text rather than numbers lets NaN, which is unequal to itself, and the sign of -0.0
  // be checked too.
  for (double speed : {0.1, -0.0, 1e21, 123456789.0, 5e-324,
                       std::numeric_limits<double>::infinity(), std::nan("")}) {
    MeasurementRow row;
    row.speed = speed;
    reals.push_back(row);
  }

  MeasurementRow texts;
  texts.dida2a = "";
  texts.did = "a\"b";
  texts.params = "no comma";

  std::vector<MeasurementRow> rows{plain, full, texts};
  rows.insert(rows.end(), reals.begin(), reals.end());
  for (const MeasurementRow& row : rows) {
    SCOPED_TRACE(row.toString());
    std::string line;
    appendCsvRow(line, row);
    EXPECT_EQ(line, lineThroughTheMap(row));
  }
}

TEST(CsvRowText, TheHeaderIsTheMapFormsKeys) {
  CsvLine keys;
  for (const auto& entry : MeasurementRow{}.fieldMap()) keys.push_back(entry.first);
  std::string header;
  appendCsvHeader(header);
  EXPECT_EQ(header, encodeCsv({keys}));
}

}  // namespace
}  // namespace velk
