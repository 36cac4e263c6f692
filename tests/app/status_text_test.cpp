/*
 * Checks the wording the operator reads on the status bar and over the map, using hand-built
 * PipelineStatus values with no window or port. The helper below makes a status with a survey
 * state and a clock reading, and each test then fills in just the figures its wording depends on.
 * Rates need two such statuses, each reduced to a StatusSample. The map notice tests reuse the
 * same statuses, because the notice repeats the survey wording.
 */
#include "app/status/status_text.h"

#include <gtest/gtest.h>

#include "app/map/map_notice.h"

namespace velk {
namespace {

using Survey = PipelineStatus::Survey;

// Fields not set here keep their defaults, so a test that checks a figure must fill it in itself.
// The clock is in microseconds.
PipelineStatus status(Survey survey, std::int64_t now = 0) {
  PipelineStatus s;
  s.survey = survey;
  s.nowMicros = now;
  return s;
}

TEST(StatusText, RatesComeFromTwoSamples) {
  PipelineStatus first = status(Survey::Armed, 10'000'000);
  first.framesPassed = 1000;
  first.rowsStored = 4000;
  PipelineStatus second = status(Survey::Armed, 12'000'000);
  second.framesPassed = 1025;
  second.rowsStored = 4400;
  // The samples are 2 s apart: 25 more frames give 12.5 a second and 400 more rows give 200 a
  // second.
  const auto rates = ratesBetween(StatusSample::of(first), StatusSample::of(second));
  ASSERT_TRUE(rates);
  EXPECT_DOUBLE_EQ(rates->framesPerSecond, 12.5);
  EXPECT_DOUBLE_EQ(rates->rowsPerSecond, 200.0);
  EXPECT_EQ(ratesText(rates), "12.5 frames/s \u00B7 200 rows/s");

  // No time between them, or counters that went back (a new session): no rate.
  EXPECT_FALSE(ratesBetween(StatusSample::of(second), StatusSample::of(second)));
  // Swapping the samples makes both the clock and the counters run backwards.
  EXPECT_FALSE(ratesBetween(StatusSample::of(second), StatusSample::of(first)));
  // Here the clock does advance, by 1 s, so the row count falling from 4400 to 3 is what must rule
  // out a rate.
  StatusSample restarted = StatusSample::of(second);
  restarted.nowMicros += 1'000'000;
  restarted.rows = 3;
  EXPECT_FALSE(ratesBetween(StatusSample::of(second), restarted));
  EXPECT_EQ(ratesText(std::nullopt), "\u2013 frames/s \u00B7 \u2013 rows/s");
  // 9.96 rounds up to 10.0 and keeps its decimal, while the 200 rows above are shown without one.
  EXPECT_EQ(ratesText(StatusRates{0.0, 9.96}), "0.0 frames/s \u00B7 10.0 rows/s");
}

TEST(StatusText, FiguresAndStates) {
  EXPECT_EQ(rowsText(0), "0 rows");
  EXPECT_EQ(rowsText(1), "1 row");
  EXPECT_EQ(rowsText(999), "999 rows");
  // Digits are grouped in threes from the right, so the leading group may be shorter; 999 is the
  // last count without a space.
  EXPECT_EQ(rowsText(12345), "12 345 rows");
  EXPECT_EQ(rowsText(1234567), "1 234 567 rows");
  EXPECT_EQ(connectionText(std::nullopt), "not connected");
  EXPECT_EQ(connectionText("velk-demo"), "velk-demo: connected");
  EXPECT_EQ(connectionText(std::nullopt, "/dev/ttyUSB0"), "/dev/ttyUSB0: port lost");
  // The arguments are the connected port, the lost port and the port being tried again; the last
  // one adds "reconnecting" when a port was lost.
  EXPECT_EQ(connectionText(std::nullopt, "/dev/ttyUSB0", "/dev/ttyUSB0"),
            "/dev/ttyUSB0: port lost, reconnecting");
  EXPECT_EQ(connectionText(std::nullopt, std::nullopt, "/dev/ttyACM0"),
            "/dev/ttyACM0: waiting for the port");
  // A connected port wins over a remembered loss, otherwise the bar would go on reporting a fault
  // that is over.
  EXPECT_EQ(connectionText("velk-demo", "/dev/ttyUSB0"), "velk-demo: connected");
  EXPECT_EQ(recordingText(std::nullopt), "not recording");
  EXPECT_EQ(recordingText("run.vcap"), "recording to run.vcap");
}

TEST(StatusText, SurveyProgress) {
  PipelineStatus armed = status(Survey::Armed, 6'000'000);
  armed.surveyDueMicros = 15'000'000;
  PipelineStatus almost = armed;
  // 999,999 microseconds remain, just under a second, so rounding down would show 0 s.
  almost.nowMicros = 14'000'001;
  PipelineStatus overdue = armed;
  // One second past the due time: the countdown stops at 0 instead of going negative.
  overdue.nowMicros = 16'000'000;
  PipelineStatus located = status(Survey::Located);
  located.locatedAnchors = 6;
  PipelineStatus failed = status(Survey::Failed);
  failed.surveyFailure = "only 2 anchors heard";
  PipelineStatus disagreeing = located;
  disagreeing.layoutSuspectAnchor = "0A1BFF";
  struct Case {
    PipelineStatus status;
    std::string text;
  };
  const Case cases[] = {
      {status(Survey::NotArmed), "waiting for data"},
      {armed, "survey in 9 s"},
      {almost, "survey in 1 s"},  // rounded up: never "0 s" before it is due
      {overdue, "survey in 0 s"},
      {status(Survey::Running), "survey running"},
      {located, "6 anchors located"},
      {disagreeing, "6 anchors located, 0A1BFF off its ranges: survey again"},
      {failed, "survey failed: only 2 anchors heard"},
  };
  for (const auto& c : cases) EXPECT_EQ(surveyText(c.status), c.text);
}

TEST(StatusText, ShowsThePositioningMode) {
  PipelineStatus status;
  // No mode has been set on this status, and the text still names one.
  EXPECT_EQ(positioningText(status), "specified positioning");
  status.positioningMode = "robust";
  EXPECT_EQ(positioningText(status), "robust positioning");
}

TEST(MapNotice, NamesTheAnchorOfALayoutThatDisagreesWithItsRanges) {
  PipelineStatus located = status(Survey::Located);
  located.layoutSuspectAnchor = "0A1BFF";
  located.layoutWarning =
      "layout disagrees with the ranges: anchor 0A1BFF is 412 mm off its measured distance to "
      "0A1C00; survey again";
  // The disagreement must be reported with the port open and with it closed.
  for (const bool connected : {true, false}) {
    const std::string notice = mapNotice(connected, true, located);
    EXPECT_NE(notice.find("anchor 0A1BFF is 412 mm off"), std::string::npos) << notice;
    EXPECT_NE(notice.find("\"survey again\""), std::string::npos) << notice;
  }
}

TEST(MapNotice, SaysWhyTheMapIsEmptyOrOld) {
  PipelineStatus armed = status(Survey::Armed, 6'000'000);
  armed.surveyDueMicros = 15'000'000;
  // Due at 15 s with the clock at 6 s leaves the 9 s in the text.
  EXPECT_EQ(mapNotice(true, false, armed), "Waiting for the anchor survey\u2026 (survey in 9 s)");
  // The same armed survey gives no notice once the second argument is true, so a pending survey
  // does not cover a map that has something to show.
  EXPECT_EQ(mapNotice(true, true, armed), "");
  EXPECT_NE(mapNotice(false, true, armed).find("Not connected"), std::string::npos);
  EXPECT_NE(mapNotice(false, false, armed).find("Connect"), std::string::npos);
  PipelineStatus failed = status(Survey::Failed);
  failed.surveyFailure = "too few pairs";
  EXPECT_NE(mapNotice(true, false, failed).find("too few pairs"), std::string::npos);
  EXPECT_NE(mapNotice(true, false, status(Survey::NotArmed)).find("first frames"),
            std::string::npos);
}

}  // namespace
}  // namespace velk
