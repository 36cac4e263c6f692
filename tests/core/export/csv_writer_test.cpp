/*
 * Pins the exact text of the CSV building blocks with tables of inputs and expected outputs. A
 * value becomes text in csvValueText, csvField quotes a field that needs it, and encodeCsv joins
 * fields and lines. The names of export files are checked the same way.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/export/csv_file_name.h"
#include "core/export/csv_writer.h"

namespace velk {
namespace {

// Among these cases a comma, a quote, CR or LF brings quotes; spaces and semicolons do not. A lone
// quote becomes four: two around it and two for itself.
TEST(CsvField, QuotedOnlyWhenNeededWithInnerQuotesDoubled) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},           {"", ""},
      {" spaced ", " spaced "},     {"semi;colon", "semi;colon"},
      {"a,b", "\"a,b\""},           {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},           {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""}, {"HCO: 1, MBY: 2", "\"HCO: 1, MBY: 2\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

TEST(CsvText, CrLfBetweenLinesAndNoneAfterTheLast) {
  EXPECT_EQ(encodeCsv({{"a", "b"}, {"1", ""}, {"", "x,y"}}), "a,b\r\n1,\r\n,\"x,y\"");
  EXPECT_EQ(encodeCsv({{"only"}}), "only");
  EXPECT_EQ(encodeCsv({}), "");
}

// A whole real keeps ".0", so 1.0 stays distinct from the integer 1, while exponent forms such as
// 1e+21 get none.
TEST(CsvValueText, EachKindOfValue) {
  const struct {
    SqlValue in;
    const char* out;
  } cases[] = {
      {SqlValue(), ""},
      {SqlValue(std::int64_t{-12}), "-12"},
      {SqlValue(std::int64_t{0}), "0"},
      {SqlValue(std::string("0A1BFF")), "0A1BFF"},
      {SqlValue(1.0), "1.0"},
      {SqlValue(0.1), "0.1"},
      {SqlValue(-3.25), "-3.25"},
      {SqlValue(1e21), "1e+21"},
      {SqlValue(1e-7), "1e-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvValueText(c.in), c.out) << c.out;
}

TEST(CsvFileName, DateThenTimeThenFixedSessionText) {
  const struct {
    LocalTime at;
    const char* name;
  } cases[] = {
      {{2024, 3, 7, 9, 5}, "20240307_0905_12345_SESSION_BLE.csv"},
      {{2025, 12, 31, 23, 59}, "20251231_2359_12345_SESSION_BLE.csv"},
      {{2026, 1, 1, 0, 0}, "20260101_0000_12345_SESSION_BLE.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(exportFileName(c.at), c.name);
  // Two digits are a minimum, not a limit: 123 stays whole.
  EXPECT_EQ(zeroPadded(0), "00");
  EXPECT_EQ(zeroPadded(7), "07");
  EXPECT_EQ(zeroPadded(12), "12");
  EXPECT_EQ(zeroPadded(123), "123");
}

}  // namespace
}  // namespace velk
