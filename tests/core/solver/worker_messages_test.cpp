/*
 * Pins the exact text that tag and anchor requests produce, alone and together with their reply.
 * Each test fills a request, compares its text, then adds a reply and compares again, so key
 * order, number format and the choice of start time are all fixed character by character. Times
 * are built from local calendar fields, which lets the expected strings hold in any time zone.
 */
#include "core/solver/worker_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace velk {
namespace {

// A timestamp for the given local date and time, so the text does not depend on the time zone.
Timestamp localTime(int year, int month, int day, int hour, int minute, int second, int micros) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  // mktime yields whole seconds, so the microseconds are added afterwards.
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
         std::chrono::microseconds(micros);
}

TEST(SolverRequestText, TagReplyListsItsKeysWithEndBeforeResult) {
  TagPositionRequest r;
  r.cycleId = 5;
  r.start = localTime(2024, 5, 1, 13, 45, 12, 123456);
  r.anchorPositions = {{1.0, 2.5, 700.0}, {-3.0, 0.0, 700.0}};
  r.anchorDistances = {1234.5, 17.0};
  r.anchorIds = {"0A1BFF", "0A1C00"};
  r.tagId = "00ABCD";
  r.slot = 2;
  r.resolves = 1;
  // Some keys differ from the field names: slot is written as row and resolves as recalculate. The
  // request's id is not in the text.
  EXPECT_EQ(r.toString(),
            "{cycleID: 5, start: 2024-05-01T13:45:12.123456, isCalledForAnchor: false, "
            "anchorsLoc: [[1.0, 2.5, 700.0], [-3.0, 0.0, 700.0]], anchorsTof: [1234.5, 17.0], "
            "part_anchors: [0A1BFF, 0A1C00], tagID: 00ABCD, row: 2, recalculate: 1}");

  // With its answer, the worker's "start" stands in the request's place.
  TagPositionReply answer;
  // This differs from the request's start only in the microseconds, 123999 against 123456, so the
  // text shows which of the two was used.
  answer.start = localTime(2024, 5, 1, 13, 45, 12, 123999);
  answer.end = localTime(2024, 5, 1, 13, 45, 12, 124000);
  // Covers three number forms: a fraction, a whole number that keeps its ".0", and a small value
  // written with an exponent.
  answer.result = {300.25, 400.0, 1e-7};
  EXPECT_EQ(r.toString(answer),
            "{cycleID: 5, start: 2024-05-01T13:45:12.123999, isCalledForAnchor: false, "
            "anchorsLoc: [[1.0, 2.5, 700.0], [-3.0, 0.0, 700.0]], anchorsTof: [1234.5, 17.0], "
            "part_anchors: [0A1BFF, 0A1C00], tagID: 00ABCD, row: 2, recalculate: 1, "
            "end: 2024-05-01T13:45:12.124000, result: [300.25, 400.0, 1e-7]}");

  // A solve that gave no numbers at all has no "result" key.
  answer.result.clear();
  const std::string text = r.toString(answer);
  EXPECT_TRUE(text.ends_with("recalculate: 1, end: 2024-05-01T13:45:12.124000}")) << text;
}

// The anchor reply is given no start of its own, so the request's start stays in both texts.
TEST(SolverRequestText, AnchorRequestHasItsOwnKeysAndResultBeforeEnd) {
  AnchorPlacementRequest r;
  r.start = localTime(2023, 12, 31, 23, 59, 59, 999999);
  r.anchorPositions = {{0.0, 0.0, 0.4}};
  // An empty list keeps its key and is written as [].
  r.anchorDistances = {};
  r.anchorIndex = 3;
  r.wrongAnchorCount = 0;
  EXPECT_EQ(r.toString(),
            "{start: 2023-12-31T23:59:59.999999, isCalledForAnchor: true, "
            "anchorsLoc: [[0.0, 0.0, 0.4]], anchorsTof: [], anchorIndex: 3, wrongAnchorCount: 0}");

  AnchorPlacementReply answer;
  answer.result = {std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity(), -2.0};
  // Five microseconds must be padded to six digits, giving .000005.
  answer.end = localTime(2024, 1, 1, 0, 0, 0, 5);
  EXPECT_EQ(r.toString(answer),
            "{start: 2023-12-31T23:59:59.999999, isCalledForAnchor: true, "
            "anchorsLoc: [[0.0, 0.0, 0.4]], anchorsTof: [], anchorIndex: 3, wrongAnchorCount: 0, "
            "result: [NaN, Infinity, -2.0], end: 2024-01-01T00:00:00.000005}");
}

}  // namespace
}  // namespace velk
