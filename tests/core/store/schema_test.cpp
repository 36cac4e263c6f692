/*
 * Pins down the exact SQL of the measurement table and the state of a fresh store, then the
 * conversions of single values: real to integer, real to text, and NULL to empty text. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/model/sql_value.h"
#include "core/model/truncation.h"
#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/store_readback.h"

namespace velk {
namespace {

// Compares the whole text, so a change in column order, type, nullability or even spacing fails
// here.
TEST(Schema, CreateTableStatementIsExact) {
  const std::string expected =
      "CREATE TABLE IF NOT EXISTS \"tof_data_table\" ("
      "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"cycle_id\" INTEGER NOT NULL, "
      "\"period_id\" INTEGER NULL, \"did\" TEXT NULL, \"ax\" INTEGER NULL, \"ay\" INTEGER NULL, "
      "\"az\" INTEGER NULL, \"gx\" INTEGER NULL, \"gy\" INTEGER NULL, \"gz\" INTEGER NULL, "
      "\"mx\" INTEGER NULL, \"my\" INTEGER NULL, \"mz\" INTEGER NULL, \"dida2a\" TEXT NULL, "
      "\"tof1\" INTEGER NULL, \"tof2\" INTEGER NULL, \"tof3\" INTEGER NULL, "
      "\"tof4\" INTEGER NULL, \"tof5\" INTEGER NULL, \"tof6\" INTEGER NULL, "
      "\"tof7\" INTEGER NULL, \"tof8\" INTEGER NULL, \"tof9\" INTEGER NULL, "
      "\"tof10\" INTEGER NULL, \"tof11\" INTEGER NULL, \"tof12\" INTEGER NULL, "
      "\"tof13\" INTEGER NULL, \"tof14\" INTEGER NULL, \"arrsi\" INTEGER NULL, "
      "\"trssi\" INTEGER NULL, \"qf\" TEXT NULL, \"xu\" INTEGER NULL, \"yu\" INTEGER NULL, "
      "\"zu\" INTEGER NULL, \"x\" INTEGER NULL, \"y\" INTEGER NULL, \"z\" INTEGER NULL, "
      "\"speed\" REAL NULL, \"spin\" INTEGER NULL, \"class\" TEXT NULL, \"params\" TEXT NULL, "
      "\"misc\" TEXT NULL);";
  EXPECT_EQ(MeasurementStore::createTableStatement(), expected);
}

TEST(Schema, NewDatabaseIsAtVersionTwo) {
  CapturedDiagnostics diagnostics;
  MeasurementStore db(diagnostics);
  EXPECT_EQ(db.schemaVersion(), 2);
  EXPECT_EQ(StoreReadback::rowCount(db), 0);
  EXPECT_TRUE(diagnostics.lines().empty());
}

// The fraction is dropped, not rounded down: -5.7 gives -5, where a floor would give -6. The
// lowest input is exactly -2^63, which still fits in an int64.
TEST(Truncation, TowardZeroAndRefusesWhatHasNoInteger) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    std::int64_t out;
  } cases[] = {{12.9, 12}, {-5.7, -5},
               {3.99, 3},  {-0.5, 0},
               {0.0, 0},   {-9.2233720368547758e18, std::numeric_limits<std::int64_t>::min()}};
  for (const auto& c : cases) EXPECT_EQ(truncateToInt64(c.in), c.out) << c.in;
  // 9.2233720368547758e18 is 2^63, one more than the largest int64, so it is refused although its
  // negative is accepted above. NaN and the infinities have no integer at all.
  for (double bad : {std::nan(""), kInf, -kInf, 9.2233720368547758e18, 1e300}) {
    EXPECT_THROW(truncateToInt64(bad), std::domain_error) << bad;
  }
}

// A whole number written without an exponent gets ".0", so 123456.0 keeps the look of a real. With
// an exponent nothing is added: 1e15 gives "1e+15". Negative zero keeps its sign.
TEST(RealText, ShortestRoundTripWithPointZeroForWholeNumbers) {
  const struct {
    double in;
    const char* out;
  } cases[] = {{1.0, "1.0"},        {0.1, "0.1"},         {-2.0, "-2.0"},        {0.0, "0.0"},
               {-0.0, "-0.0"},      {123.456, "123.456"}, {1e21, "1e+21"},       {1e-7, "1e-07"},
               {2.5e-5, "2.5e-05"}, {1e15, "1e+15"},      {123456.0, "123456.0"}};
  for (const auto& c : cases) EXPECT_EQ(formatReal(c.in), c.out) << c.in;
  EXPECT_EQ(nullAsEmptyText(SqlValue()), SqlValue(std::string()));
  // Only NULL is replaced; an integer zero stays an integer and does not count as empty.
  EXPECT_EQ(nullAsEmptyText(SqlValue(std::int64_t{0})), SqlValue(std::int64_t{0}));
  EXPECT_EQ(nullAsEmptyText(SqlValue(std::string("x"))), SqlValue(std::string("x")));
}

}  // namespace
}  // namespace velk
