// The desktop application's site-frames.json, read without it: the frame kept for an anchor set
// and the layout it was aligned on.
#include "core/site/site_frame_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velk {
namespace {

// The first entry is complete, but lists its anchors out of order and has two surveyed anchors to
// drop: Z9, which is not in its set, and the second A1. The second entry has neither rotation nor
// offsets, the third gives its rotation as text, and the fourth names no anchors.
constexpr const char* kAppFile = R"({"sites": [
  {"anchors": ["B2", "A1", "C3"], "mirrored": true, "rotationDegrees": 90, "offsetX": 1200,
   "offsetY": 0, "floorPlan": {"image": "/x.png", "mmPerPixel": 20, "originX": 1, "originY": 2},
   "zones": [{"name": "bay", "polygon": [[0, 0], [1, 0], [1, 1]]}],
   "surveyedAnchors": [{"id": "A1", "x": 0, "y": 0}, {"id": "B2", "x": 4000, "y": 0},
                       {"id": "C3", "x": 0, "y": 3000}, {"id": "Z9", "x": 1, "y": 1},
                       {"id": "A1", "x": 5, "y": 5}]},
  {"anchors": ["D4", "E5", "F6"], "zones": [],
   "surveyedAnchors": [{"id": "D4", "x": 0, "y": 0}]},
  {"anchors": ["G7"], "rotationDegrees": "ninety", "offsetX": 0, "offsetY": 0},
  {"rotationDegrees": 0, "offsetX": 0, "offsetY": 0}]})";

TEST(SiteFrameFile, ReadsTheApplicationsFileAsItDoes) {
  const SiteFrameFile file = parseSiteFrames(kAppFile);
  // An assertion that stops the test, because the lines below index both entries.
  ASSERT_EQ(file.sites.size(), 2u);
  EXPECT_EQ(file.skipped, 2);  // a rotation that is no number; no anchors
  const SavedSiteFrame& first = file.sites[0];
  EXPECT_EQ(first.anchors, (std::vector<std::string>{"A1", "B2", "C3"}));
  ASSERT_TRUE(first.frame);
  EXPECT_TRUE(first.frame->mirrored);
  EXPECT_DOUBLE_EQ(first.frame->rotationRadians, std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(first.frame->offsetX, 1200.0);
  // Anchors of other sets, and the second of an id, are left out.
  EXPECT_EQ(first.alignedOn,
            (std::vector<LocatedAnchor>{{"A1", 0, 0}, {"B2", 4000, 0}, {"C3", 0, 3000}}));
  // Zones drawn, never aligned: no frame, the layout kept.
  EXPECT_FALSE(file.sites[1].frame);
  EXPECT_EQ(file.sites[1].alignedOn.size(), 1u);

  // The order of the ids asked for does not matter, but the whole set must match: A1 and B2 alone
  // find nothing. The result points into file.sites, so it is valid only as long as file is.
  EXPECT_EQ(siteFrameFor(file, {"C3", "A1", "B2"}), &file.sites[0]);
  EXPECT_EQ(siteFrameFor(file, {"A1", "B2"}), nullptr);
}

// Without a "sites" list the top-level object is itself read as the one frame. Its empty anchor
// set matches Q1, Q2 and Q3, even though its surveyed layout names A1.
TEST(SiteFrameFile, OneFrameWithoutAnchorsAppliesToAnyLayout) {
  const SiteFrameFile file = parseSiteFrames(
      R"({"rotationDegrees": 0, "offsetX": 10, "offsetY": 20,
          "surveyedAnchors": [{"id": "A1", "x": 0, "y": 0}]})");
  ASSERT_EQ(file.sites.size(), 1u);
  EXPECT_TRUE(file.sites[0].anchors.empty());
  EXPECT_EQ(siteFrameFor(file, {"Q1", "Q2", "Q3"}), &file.sites[0]);
}

TEST(SiteFrameFile, WhatIsNoSiteFrameIsRefusedWithAReason) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // 1e999 is beyond the range of a double, so it is refused while parsing rather than as a bad
  // rotation.
  for (const Case& c :
       {Case{"{\"sites\": [", "is not JSON"}, Case{"[1, 2]", "is not a JSON object"},
        Case{R"({"sites": {}})", "\"sites\" is not a list"},
        Case{R"({"sites": []})", "holds no site frame"},
        Case{R"({"mirrored": true})", "holds no site frame"},
        Case{R"({"rotationDegrees": 1e999, "offsetX": 0, "offsetY": 0})", "is not JSON"}}) {
    SCOPED_TRACE(c.json);
    try {
      parseSiteFrames(c.json);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const SiteFrameFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
  try {
    readSiteFrameFile("/nonexistent/site-frames.json");
    ADD_FAILURE() << "accepted";
  } catch (const SiteFrameFileError& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/site-frames.json: cannot be read"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace velk
