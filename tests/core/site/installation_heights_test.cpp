/*
 * Checks the record of anchor and tag heights from JSON text to lookup and back again.
 * parseHeights builds the record, which then answers for single device ids and is written out by
 * heightsJson and heightsText. Refused input arrives as a HeightsFileError, and the tests look for
 * a fragment of its message. The last test goes through files on disk.
 */
#include "core/site/installation_heights.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velk {
namespace {

TEST(InstallationHeights, ADevicesOwnHeightStandsBeforeTheCommonOne) {
  const InstallationHeights heights = parseHeights(
      R"({"anchor_height_mm": 2500, "tag_height_mm": 1000, "anchors": {"A10001": 2450},
          "tags": {"B70003": 1400.5}})");
  // A10001 has its own entry, so 2450 wins over the common 2500; A10002 has none and falls back to
  // 2500.
  EXPECT_EQ(heights.anchorHeight("A10001"), 2450.0);
  EXPECT_EQ(heights.anchorHeight("A10002"), 2500.0);
  EXPECT_EQ(heights.tagHeight("B70003"), 1400.5);
  EXPECT_EQ(heights.tagHeight("B70001"), 1000.0);
  EXPECT_EQ(heightsJson(heights),
            R"({"anchor_height_mm": 2500, "tag_height_mm": 1000, "anchors": {"A10001": 2450}, )"
            R"("tags": {"B70003": 1400.5}})");
  EXPECT_EQ(parseHeights(heightsJson(heights)), heights) << "the record reads back the same";
}

TEST(InstallationHeights, EveryKeyIsOptional) {
  const InstallationHeights none = parseHeights("{}");
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.anchorHeight("A10001").has_value());
  EXPECT_EQ(heightsJson(none), "{}");
  EXPECT_EQ(heightsText(none), "none given");
  // Without a common tag height there is nothing to fall back on: B70002 gets no value although
  // B70001 has one.
  const InstallationHeights tagsOnly = parseHeights(R"({"tags": {"B70001": 900}})");
  EXPECT_FALSE(tagsOnly.tagHeight("B70002").has_value());
  EXPECT_EQ(heightsText(tagsOnly), "anchors not given, tags not given (B70001 900 mm)");
}

struct BadHeights {
  const char* json;
  const char* says;
};

class RefusedHeights : public ::testing::TestWithParam<BadHeights> {};

TEST_P(RefusedHeights, WithALineThatNamesWhat) {
  try {
    parseHeights(GetParam().json);
    FAIL() << "accepted " << GetParam().json;
  } catch (const HeightsFileError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().says), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedHeights,
    ::testing::Values(
        BadHeights{"[2500]", "is not a JSON object"},
        BadHeights{"{\"anchor_height_mm\": 25", "is not JSON"},
        BadHeights{R"({"anchor_height_mm": "2500"})", "\"anchor_height_mm\" is not a number"},
        BadHeights{R"({"tag_height_mm": -1})", "between 0 and 100000"},
        BadHeights{R"({"tag_height_mm": 1e9})", "between 0 and 100000"},
        BadHeights{R"({"anchors": [1, 2]})", "\"anchors\" is not an object"},
        BadHeights{R"({"tags": {"B70001": null}})", "\"tags\" B70001 is not a number"},
        BadHeights{R"({"tags": {"": 1000}})", "an empty id"},
        BadHeights{R"({"floor_mm": 0})", "unknown key \"floor_mm\""}));

TEST(InstallationHeights, AFileThatCannotBeReadOrParsedIsNamed) {
  const auto dir = std::filesystem::temp_directory_path() / "velk_heights_test";
  std::filesystem::create_directories(dir);
  const auto path = dir / "heights.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before readHeightsFile opens it.
  std::ofstream(path) << R"({"anchor_height_mm": "high"})";
  try {
    readHeightsFile(path);
    FAIL();
  } catch (const HeightsFileError& error) {
    // Searching backwards from position 0 can only match at the very start, so the message must
    // begin with the path.
    EXPECT_EQ(std::string(error.what()).rfind(path.string() + ": ", 0), 0u) << error.what();
  }
  EXPECT_THROW(readHeightsFile(dir / "missing.json"), HeightsFileError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velk
