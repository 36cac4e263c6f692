/*
 * Maps points from survey to site coordinates and back, checking each step of the frame alone and
 * then all of them combined.
 */
#include "core/site/site_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velk {
namespace {

struct SiteCase {
  const char* name;
  SiteFrame frame;
  double x, y;
  double siteX, siteY;
};

TEST(SiteFrame, MapsSurveyPointsToTheSiteAndBack) {
  const double quarter = std::numbers::pi / 2;
  // The order matters in the last case: (1000, 2000) is mirrored to (1000, -2000), turned to
  // (2000, 1000) and moved to (2010, 1020).
  const SiteCase cases[] = {
      {"identity", {}, 1000, 2000, 1000, 2000},
      {"mirror", {true, 0, 0, 0}, 1000, 2000, 1000, -2000},
      {"quarter turn", {false, quarter, 0, 0}, 1000, 0, 0, 1000},
      {"move", {false, 0, 500, -250}, 1000, 2000, 1500, 1750},
      {"mirror then turn then move", {true, quarter, 10, 20}, 1000, 2000, 2010, 1020},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto site = c.frame.toSite(c.x, c.y);
    EXPECT_NEAR(site.x, c.siteX, 1e-9);
    EXPECT_NEAR(site.y, c.siteY, 1e-9);
    // The inverse starts from the computed point, so it must undo the steps in reverse.
    const auto back = c.frame.toSurvey(site.x, site.y);
    EXPECT_NEAR(back.x, c.x, 1e-9);
    EXPECT_NEAR(back.y, c.y, 1e-9);
  }
  EXPECT_TRUE(SiteFrame{}.isIdentity());
  EXPECT_FALSE((SiteFrame{true, 0, 0, 0}).isIdentity());
}

}  // namespace
}  // namespace velk
