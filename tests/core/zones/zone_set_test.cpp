/*
 * Checks the reading, writing and refusal of zone files, and the point-in-polygon test. A valid
 * text is parsed, inspected and sent through zoneSetJson and back; faulty texts must raise
 * ZoneFileError with a message that names the fault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/zones/zone_set.h"

namespace velk {
namespace {

using ::testing::HasSubstr;

TEST(ZoneSet, ReadsZonesAndWritesThemBack) {
  const ZoneSet zones = parseZoneSet(R"({"frame": "site", "zones": [
      {"name": "aisle", "polygon": [[0, 0], [1000, 0], [1000, 500.5]], "forbidden": true},
      {"name": "bay 1", "polygon": [[-1, -1], [2, -1], [2, 2], [-1, 2]]}]})");
  EXPECT_EQ(zones.frame, ZoneFrame::Site);
  ASSERT_EQ(zones.zones.size(), 2u);
  EXPECT_EQ(zones.zones[0].name, "aisle");
  EXPECT_TRUE(zones.zones[0].forbidden);
  EXPECT_EQ(zones.zones[0].polygon[2], (ZoneCorner{1000, 500.5}));
  // The second zone has no "forbidden" entry, which reads as false.
  EXPECT_FALSE(zones.zones[1].forbidden);
  EXPECT_EQ(parseZoneSet(zoneSetJson(zones)), zones);
}

TEST(ZoneSet, RefusesWhatIsNotAZoneFile) {
  // Messages count zones and corners from 1, so "corner 3" is index 2. The name is checked before
  // the polygon: the entry with neither a name nor any corners is reported as nameless. A number
  // written as a string is refused, not converted.
  const struct {
    const char* json;
    const char* says;
  } cases[] = {
      {"", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"zones": []})", "\"frame\" must be"},
      {R"({"frame": "room", "zones": []})", "\"frame\" must be"},
      {R"({"frame": "survey"})", "\"zones\" must be a list"},
      {R"({"frame": "survey", "zones": [3]})", "zone 1 is not an object"},
      {R"({"frame": "survey", "zones": [{"polygon": []}]})", "zone 1 has no name"},
      {R"({"frame": "survey", "zones": [{"name": "a"}]})", "zone \"a\" has no polygon"},
      {R"({"frame": "survey", "zones": [{"name": "a", "polygon": [[0,0],[1,1]]}]})",
       "fewer than three corners"},
      {R"({"frame": "survey", "zones": [{"name": "a", "polygon": [[0,0],[1,1],[1]]}]})",
       "corner 3 of zone \"a\" is not a corner"},
      {R"({"frame": "survey", "zones": [{"name": "a", "polygon": [[0,0],[1,1],["1",2]]}]})",
       "corner 3 of zone \"a\" is not a corner"},
      {R"({"frame": "survey", "zones": [{"name": "a", "polygon": [[0,0],[1,0],[1,1]]},
          {"name": "a", "polygon": [[0,0],[1,0],[1,1]]}]})",
       "two zones are named \"a\""},
      {R"({"frame": "survey", "zones": [{"name": "a", "polygon": [[0,0],[1,0],[1,1]],
          "forbidden": "yes"}]})",
       "is not true or false"},
  };
  for (const auto& c : cases) {
    try {
      parseZoneSet(c.json);
      // Reached only when nothing was thrown. It records the failure without ending the test, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const ZoneFileError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.says)) << c.json;
    }
  }
}

// A point is inside when a ray from it crosses the outline an odd number of times. Going right,
// (1, 3) crosses only the edge at x = 2 and is inside; (3, 3) crosses none, and (-1, 1) crosses
// two, at x = 0 and x = 4, so both are outside.
TEST(ZoneSet, PolygonContainsByTheEvenOddRule) {
  // An L: the notch at the top right is outside.
  const std::vector<ZoneCorner> shape{{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};
  EXPECT_TRUE(polygonContains(shape, 1, 1));
  EXPECT_TRUE(polygonContains(shape, 3, 1));
  EXPECT_TRUE(polygonContains(shape, 1, 3));
  EXPECT_FALSE(polygonContains(shape, 3, 3));
  EXPECT_FALSE(polygonContains(shape, -1, 1));
  EXPECT_FALSE(polygonContains(shape, 5, 1));
  // Without corners there are no edges to cross, so no point is inside.
  EXPECT_FALSE(polygonContains({}, 0, 0));
}

}  // namespace
}  // namespace velk
