// The report's sums on tracks made by hand: a walk, a pause, a gap, two tags in a zone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/report/track_report.h"

namespace velk {
namespace {

constexpr std::int64_t kPeriod = 5'000;

PositionRow at(const std::string& tag, std::int64_t micros, double x, double y) {
  PositionRow row;
  row.tag = tag;
  row.sessionMicros = micros;
  row.cycleId = micros / 80'000;
  row.periodId = static_cast<int>(micros % 80'000 / kPeriod);
  row.xMm = x;
  row.yMm = y;
  return row;
}

// 10 s east at 1 m/s, then 5 s standing with 3 mm of jitter.
void walkAndStand(TrackReportBuilder& builder, const std::string& tag, std::int64_t start) {
  std::int64_t t = start;
  for (; t <= start + 10'000'000; t += kPeriod)
    builder.add(at(tag, t, static_cast<double>(t - start) / 1000.0, 0.0));
  for (int i = 0; t <= start + 15'000'000; t += kPeriod, ++i)
    builder.add(at(tag, t, 10'000.0 + (i % 2 ? 3.0 : -3.0), (i % 3 ? 2.0 : -2.0)));
}

TEST(TrackReport, AWalkAndAPauseGiveDistanceAndTimesMovingAndStill) {
  TrackReportBuilder builder{ReportSettings{}};
  walkAndStand(builder, "T1", 0);
  const TrackReport report = builder.finish();
  ASSERT_EQ(report.tags.size(), 1u);
  const TagReport& tag = report.tags[0];
  // The speed window (0.2 s, centred) places the stop within 0.06 s of where it is.
  EXPECT_NEAR(tag.distanceMm, 10'000.0, 100.0);  // the jitter of the stop's first periods
  EXPECT_NEAR(static_cast<double>(tag.movingMicros), 10e6, 0.07e6);
  EXPECT_NEAR(static_cast<double>(tag.stillMicros), 5e6, 0.07e6);
  EXPECT_EQ(tag.movingMicros + tag.stillMicros, 15'000'000);
  EXPECT_NEAR(tag.peakMetresPerSecond, 1.0, 0.02);
  EXPECT_NEAR(tag.meanMetresPerSecond, 1.0, 0.02);
  EXPECT_EQ(tag.firstMicros, 0);
  EXPECT_EQ(tag.lastMicros, 15'000'000);
}

TEST(TrackReport, AGapCountsNeitherTimeNorDistanceAndBreaksThePath) {
  TrackReportBuilder builder{ReportSettings{}};
  for (std::int64_t t = 0; t <= 2'000'000; t += kPeriod)
    builder.add(at("T1", t, static_cast<double>(t) / 1000.0, 0.0));
  // Unheard for 3 s, found 20 m on.
  for (std::int64_t t = 5'000'000; t <= 7'000'000; t += kPeriod)
    builder.add(at("T1", t, 20'000.0 + static_cast<double>(t - 5'000'000) / 1000.0, 0.0));
  const TagReport tag = builder.finish().tags.at(0);
  EXPECT_NEAR(tag.distanceMm, 4'000.0, 150.0);
  EXPECT_LE(tag.movingMicros + tag.stillMicros, 4'000'000);
  EXPECT_EQ(tag.paths.size(), 2u);
}

TEST(TrackReport, ZonesCountStaysEntriesAndOccupancy) {
  ReportSettings settings;
  settings.zones = {
      Zone{"dock", {{4000, -1000}, {6000, -1000}, {6000, 1000}, {4000, 1000}}, false, "dock"}};
  settings.occupancyBinMicros = 5'000'000;
  TrackReportBuilder builder{settings};
  // Both walk east through the dock (x 4 to 6 m, 2 s at 1 m/s); T2 two seconds later.
  for (std::int64_t t = 0; t <= 12'000'000; t += kPeriod) {
    builder.add(at("T1", t, static_cast<double>(t) / 1000.0, 0.0));
    builder.add(at("T2", t, static_cast<double>(t - 2'000'000) / 1000.0, 0.0));
  }
  const TrackReport report = builder.finish();
  ASSERT_EQ(report.tags.size(), 2u);
  for (const TagReport& tag : report.tags) {
    ASSERT_EQ(tag.zones.size(), 1u);
    EXPECT_EQ(tag.zones[0].entries, 1) << tag.tag;
    EXPECT_NEAR(static_cast<double>(tag.zones[0].micros), 2e6, 2 * kPeriod) << tag.tag;
  }
  // T1 is in the dock from 4 to 6 s, T2 from 6 to 8 s: bins [0, 5) and [5, 10) each hold 1 s
  // of T1, and the second 2 s of T2, never both at once.
  ASSERT_EQ(report.occupancy.size(), 3u);
  EXPECT_NEAR(static_cast<double>(report.occupancy[0].occupiedMicros), 1e6, 2 * kPeriod);
  EXPECT_NEAR(static_cast<double>(report.occupancy[1].occupiedMicros), 3e6, 4 * kPeriod);
  EXPECT_NEAR(report.occupancy[1].meanTags, 3.0 / 5.0, 0.01);
  EXPECT_EQ(report.occupancy[1].maxTags, 1);
  EXPECT_EQ(report.occupancy[2].occupiedMicros, 0);
}

}  // namespace
}  // namespace velk
