/*
 * Checks which columns make a row unfit to write, separately for insert and update. A table of
 * rows goes through failedColumns in both modes, then checkRow shows the same failures reaching
 * the caller as one InvalidDataError.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/detail/row_check.h"
#include "core/store/measurement_store.h"

namespace velk {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

struct CheckCase {
  const char* name;
  RowValues row;
  // Compared element by element, so the order of the names counts too: id comes before cycle_id.
  std::vector<std::string> insertFailures;
  std::vector<std::string> updateFailures;
};

RowValues withCycle(Field<std::int64_t> cycle) {
  RowValues row;
  row.cycleId = cycle;
  return row;
}

TEST(RowCheck, FailsExactlyTheUnwritableColumns) {
  // An empty Field leaves cycle_id absent, while a default Value is present and null. An insert
  // refuses both, but an update refuses only the null, since an absent column is simply not
  // changed.
  RowValues nullId = withCycle({});
  nullId.id = Value<std::int64_t>();
  RowValues nullDid = withCycle(3);
  nullDid.did = Value<std::string>();
  RowValues givenId = withCycle(3);
  givenId.id = 12;

  const std::vector<CheckCase> cases = {
      {"only cycle_id", withCycle(3), {}, {}},
      {"nothing present", RowValues(), {"cycle_id"}, {}},
      {"cycle_id present null", withCycle(Value<std::int64_t>()), {"cycle_id"}, {"cycle_id"}},
      {"id null, cycle_id absent", nullId, {"id", "cycle_id"}, {"id"}},
      {"nullable column null", nullDid, {}, {}},
      {"id with a value", givenId, {}, {}},
  };
  for (const CheckCase& c : cases) {
    EXPECT_THAT(failedColumns(c.row, WriteMode::Insert), ElementsAreArray(c.insertFailures))
        << c.name;
    EXPECT_THAT(failedColumns(c.row, WriteMode::Update), ElementsAreArray(c.updateFailures))
        << c.name;
  }
}

TEST(RowCheck, ErrorNamesTheRowAndEachFailedColumn) {
  // Two columns fail at once here, so a message that stopped at the first would miss cycle_id.
  RowValues row;
  row.id = Value<std::int64_t>();
  row.did = "0A1BFF";
  try {
    checkRow(row, WriteMode::Insert);
    FAIL() << "row was accepted";
  } catch (const InvalidDataError& error) {
    const std::string message = error.what();
    EXPECT_THAT(message, HasSubstr("did: 0A1BFF"));
    EXPECT_THAT(message, HasSubstr("id may not be null"));
    EXPECT_THAT(message, HasSubstr("cycle_id is required"));
  }
  EXPECT_NO_THROW(checkRow(withCycle(1), WriteMode::Insert));
  EXPECT_NO_THROW(checkRow(RowValues(), WriteMode::Update));
}

}  // namespace
}  // namespace velk
