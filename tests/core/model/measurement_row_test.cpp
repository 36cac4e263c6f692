/*
 * Fixes how a full measurement row and its partial counterpart turn into ordered maps, text and
 * hashes. MeasurementRow lists all its fields, null ones included, while RowValues has a third
 * state, absent, which leaves a column out altogether. The tests set a few fields and leave the
 * others at their defaults, so the expected counts and texts rest on those defaults being null or
 * absent. Maps are compared as sequences, so order counts as much as content.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/measurement_row.h"

namespace velk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// These are 42 keys in the order fieldMap() must yield them. A new field changes this list and
// also the counts 40 and 42 expected below.
const std::vector<std::string> kExportKeys = {
    "id",    "cycleId", "periodId", "did",    "ax",     "ay",    "az",    "gx",    "gy",
    "gz",    "mx",      "my",       "mz",     "dida2a", "tof1",  "tof2",  "tof3",  "tof4",
    "tof5",  "tof6",    "tof7",     "tof8",   "tof9",   "tof10", "tof11", "tof12", "tof13",
    "tof14", "arrsi",   "trssi",    "qf",     "xu",     "yu",    "zu",    "x",     "y",
    "z",     "speed",   "spin",     "class_", "params", "misc"};

std::vector<std::string> keysOf(const RowFieldMap& json) {
  std::vector<std::string> keys;
  // Keeps the iteration order of the map, because the callers compare order as well as names.
  for (const auto& [key, value] : json) keys.push_back(key);
  return keys;
}

TEST(TofDataJson, AllKeysInDeclarationOrderEvenWhenEveryOptionalIsNull) {
  MeasurementRow row;
  row.id = 3;
  row.cycleId = 77;
  const RowFieldMap plain = row.fieldMap();
  EXPECT_THAT(keysOf(plain), ElementsAreArray(kExportKeys));
  EXPECT_EQ(*plain.find("id"), SqlValue(std::int64_t{3}));
  EXPECT_EQ(*plain.find("cycleId"), SqlValue(std::int64_t{77}));
  int nulls = 0;
  for (const auto& [key, value] : plain) nulls += isNull(value) ? 1 : 0;
  // 42 keys less the two that were set, id and cycleId.
  EXPECT_EQ(nulls, 40);

  // The converter replaces nulls only: the same 40 fields become empty text, while cycleId passes
  // through as the integer 77.
  const RowFieldMap exported = row.fieldMap(nullAsEmptyText);
  EXPECT_THAT(keysOf(exported), ElementsAreArray(kExportKeys));
  int emptyTexts = 0;
  for (const auto& [key, value] : exported) emptyTexts += value == SqlValue(std::string()) ? 1 : 0;
  EXPECT_EQ(emptyTexts, 40);
  EXPECT_EQ(*exported.find("cycleId"), SqlValue(std::int64_t{77}));
}

TEST(TofDataJson, ValuesKeepTheirTypesAndConverterSeesEveryField) {
  MeasurementRow row;
  row.id = 1;
  row.cycleId = 2;
  row.did = "0A1BFF";
  row.tof12 = -4;
  row.speed = 2.5;
  row.class_ = "hit";
  const RowFieldMap json = row.fieldMap();
  EXPECT_EQ(*json.find("did"), SqlValue(std::string("0A1BFF")));
  EXPECT_EQ(*json.find("tof12"), SqlValue(std::int64_t{-4}));
  EXPECT_EQ(*json.find("speed"), SqlValue(2.5));
  EXPECT_EQ(*json.find("class_"), SqlValue(std::string("hit")));

  int calls = 0;
  const RowFieldMap tagged = row.fieldMap([&](const SqlValue& value) -> SqlValue {
    ++calls;
    return isNull(value) ? SqlValue(std::string("N")) : value;
  });
  // The converter runs for null fields too, so the count equals the number of keys and not the
  // number of values that were set.
  EXPECT_EQ(calls, 42);
  EXPECT_EQ(*tagged.find("misc"), SqlValue(std::string("N")));
  EXPECT_EQ(*tagged.find("did"), SqlValue(std::string("0A1BFF")));
}

TEST(TofDataText, NamesEveryFieldAndPrintsAbsentAsNull) {
  MeasurementRow row;
  row.id = 1;
  row.cycleId = 5;
  row.did = "0A1BFF";
  row.speed = 2.0;
  const std::string text = row.toString();
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // prefix test.
  EXPECT_EQ(text.rfind("TofData(id: 1, cycleId: 5, periodId: null, did: 0A1BFF, ax: null, ", 0), 0u)
      << text;
  // A whole-valued double keeps its decimal, 2.0 and not 2. The closing parenthesis in the pattern
  // requires misc to be the last field.
  EXPECT_NE(text.find(", speed: 2.0, spin: null, class_: null, params: null, misc: null)"),
            std::string::npos)
      << text;
}

TEST(TofDataHash, EqualRowsHashEquallyAndChangedFieldsChangeIt) {
  MeasurementRow a;
  a.id = 1;
  a.cycleId = 2;
  a.misc = "m";
  MeasurementRow b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(std::hash<MeasurementRow>{}(a), a.hash());
  b.misc = "n";
  EXPECT_NE(a, b);
  EXPECT_NE(a.hash(), b.hash());
  // Starts again from an equal row, so that periodId is the only difference in the next
  // comparison.
  b = a;
  b.periodId = 0;  // present zero differs from absent
  EXPECT_NE(a, b);
  EXPECT_NE(a.hash(), b.hash());
}

TEST(Companion, CopyWithReplacesOnlyGivenFieldsAndLeavesReceiver) {
  RowValues base;
  base.cycleId = 9;
  base.did = "AA0001";
  base.tof1 = 100;
  RowValues changes;
  changes.dida2a = "BB0002";
  changes.tof1 = Value<std::int64_t>();  // present null replaces a value
  changes.tof2 = 200;

  const RowValues copy = base.copyWith(changes);
  EXPECT_EQ(copy.cycleId, Field<std::int64_t>(9));
  EXPECT_EQ(copy.did, Field<std::string>("AA0001"));
  EXPECT_EQ(copy.dida2a, Field<std::string>("BB0002"));
  // The outer Field says that the column is given and the inner Value is the null. An absent tof1
  // in the changes would have kept the 100.
  EXPECT_EQ(copy.tof1, Field<std::int64_t>(Value<std::int64_t>()));
  EXPECT_EQ(copy.tof2, Field<std::int64_t>(200));
  EXPECT_FALSE(copy.tof3.has_value());
  EXPECT_EQ(base.tof1, Field<std::int64_t>(100));
  EXPECT_FALSE(base.dida2a.has_value());
}

TEST(Companion, ColumnMapListsPresentColumnsBySqlNameInDeclarationOrder) {
  RowValues row;
  // The assignments are not in declaration order, so the order expected below can come only from
  // columnMap() itself.
  row.params = "p";
  row.class_ = "hit";
  row.periodId = Value<std::int64_t>();
  row.cycleId = 4;
  row.speed = 0.5;
  // Keys are the SQL names, such as cycle_id, and class without the underscore of the member. The
  // null periodId is listed with an empty SqlValue, whereas columns that were not set do not
  // appear.
  EXPECT_THAT(
      row.columnMap(),
      ElementsAre(Pair("cycle_id", SqlValue(std::int64_t{4})), Pair("period_id", SqlValue()),
                  Pair("speed", SqlValue(0.5)), Pair("class", SqlValue(std::string("hit"))),
                  Pair("params", SqlValue(std::string("p")))));
  EXPECT_TRUE(RowValues().columnMap().empty());
}

TEST(Companion, TextDistinguishesAbsentNullAndValue) {
  RowValues row;
  row.cycleId = 5;
  row.periodId = Value<std::int64_t>();
  const std::string text = row.toString();
  EXPECT_EQ(
      text.rfind("TofDataTableCompanion(id: absent, cycleId: 5, periodId: null, did: absent", 0),
      0u)
      << text;
  EXPECT_EQ(text.back(), ')');
}

}  // namespace
}  // namespace velk
