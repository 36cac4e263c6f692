/*
 * Compares the JSON bodies built from live events with literal text, which makes key order and
 * number format part of what is checked. A site frame, when given, mirrors, turns and moves the
 * coordinates; without one they stay in the survey's frame. A context, or for layouts just a map
 * of names, supplies the wall-clock time and device names. Those two keys stay in the body as null
 * when nothing is known, whereas the status leaves its count out.
 */
#include "core/output/live_payloads.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace velk {
namespace {

// Base event for several tests; its x of 1234 and y of -567 are the input of the worked
// coordinates in the frame cases.
RawPositionEvent sampleRaw() {
  RawPositionEvent event;
  event.timeMicros = 1500000;
  event.tagId = "0A1B";
  event.cycleId = 42;
  event.periodId = 3;
  event.x = 1234;
  event.y = -567;
  event.anchorsUsed = {"A1", "A2", "A3"};
  return event;
}

TEST(LivePayloads, RawPositionInTheSurveyOrTheSiteFrame) {
  const double quarter = std::numbers::pi / 2;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The cases share the head and the tail, so a site frame may change nothing but the frame's
  // name, x and y.
  const std::string head = R"({"time":1500000,"tag":"0A1B","cycle":42,"period":3,)";
  const std::string tail =
      R"(,"anchors":["A1","A2","A3"],"positioning":"specified","ts":null,"name":null})";
  // A SiteFrame is given as mirror, angle in radians, x move and y move. The mirror negates y, so
  // -567 becomes 567. A quarter turn takes (x, y) to (-y, x): (1234, -567) becomes (567, 1234),
  // and the move by (100, 200) gives (667, 1434). A move of 0.5 gives 1234.5 and -566.5, which
  // round away from zero to 1235 and -567.
  const struct {
    const char* name;
    std::optional<SiteFrame> frame;
    std::string middle;
  } cases[] = {
      {"no frame: as stored", std::nullopt, R"("frame":"survey","x":1234,"y":-567)"},
      {"identity frame still says site", SiteFrame{}, R"("frame":"site","x":1234,"y":-567)"},
      {"mirror", SiteFrame{true, 0, 0, 0}, R"("frame":"site","x":1234,"y":567)"},
      {"quarter turn and move", SiteFrame{false, quarter, 100, 200},
       R"("frame":"site","x":667,"y":1434)"},
      {"halves round away from zero", SiteFrame{false, 0, 0.5, 0.5},
       R"("frame":"site","x":1235,"y":-567)"},
      {"a broken frame gives no position", SiteFrame{false, nan, 0, 0},
       R"("frame":"site","x":null,"y":null)"},
      {"beyond the integer range", SiteFrame{false, 0, 1e300, -1e300},
       R"("frame":"site","x":null,"y":null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A coordinate that is NaN or too large for the integer type is written as null, not clamped,
    // so a reader cannot take it for a real position.
    EXPECT_EQ(rawPositionPayload(sampleRaw(), c.frame), head + c.middle + tail);
  }
}

TEST(LivePayloads, RawPositionEscapesIds) {
  RawPositionEvent event = sampleRaw();
  event.tagId = "a\"b";
  // Anchor ids are escaped as the tag id is: the newline character must come out as a backslash
  // and an n inside the array.
  event.anchorsUsed = {"\n"};
  EXPECT_EQ(
      rawPositionPayload(event, std::nullopt),
      R"({"time":1500000,"tag":"a\"b","cycle":42,"period":3,"frame":"survey",)"
      R"("x":1234,"y":-567,"anchors":["\n"],"positioning":"specified","ts":null,"name":null})");
}

TEST(LivePayloads, LayoutAsTheParameterLinesPrintItOrRoundedInTheSite) {
  LayoutEvent event;
  event.timeMicros = 15000000;
  event.anchors = {{"A1", 0, 0}, {"A2", 3000.9, 0}, {"A3", 1500.7, -2500.2}};
  // Without a frame the fraction is dropped toward zero: 3000.9 gives 3000 and -2500.2 gives
  // -2500.
  EXPECT_EQ(
      layoutPayload(event, std::nullopt),
      R"({"time":15000000,"frame":"survey","anchors":[{"id":"A1","x":0,"y":0,"name":null},)"
      R"({"id":"A2","x":3000,"y":0,"name":null},{"id":"A3","x":1500,"y":-2500,"name":null}]})");
  // With a frame the moved value is rounded to nearest instead: 0 + 0.5 gives 1, 3000.9 + 0.5 =
  // 3001.4 gives 3001, and 1500.7 + 0.5 = 1501.2 gives 1501.
  EXPECT_EQ(
      layoutPayload(event, SiteFrame{false, 0, 0.5, 0}),
      R"({"time":15000000,"frame":"site","anchors":[{"id":"A1","x":1,"y":0,"name":null},)"
      R"({"id":"A2","x":3001,"y":0,"name":null},{"id":"A3","x":1501,"y":-2500,"name":null}]})");
  EXPECT_EQ(layoutPayload(LayoutEvent{}, std::nullopt),
            R"({"time":0,"frame":"survey","anchors":[]})");
}

TEST(LivePayloads, TrackListsOnlyThePeriodsThatWereWritten) {
  TrackCycleEvent event;
  event.timeMicros = 2000000;
  event.tagId = "0A1B";
  event.cycleId = 9;
  // The index in the array is the period number that gets written. Slots left empty are skipped,
  // so these two make two points and not sixteen.
  event.periods[0] = TrackPoint{10, 20};
  event.periods[15] = TrackPoint{-1, -2};
  EXPECT_EQ(
      trackCyclePayload(event, std::nullopt),
      R"({"time":2000000,"tag":"0A1B","cycle":9,"frame":"survey","points":[)"
      R"({"period":0,"x":10,"y":20},{"period":15,"x":-1,"y":-2}],"positioning":"specified","ts":null,"name":null})");
  // The mirror comes first, then the move: (10, 20) becomes (10, -20) and then (1010, -20), and
  // (-1, -2) becomes (-1, 2) and then (999, 2).
  EXPECT_EQ(
      trackCyclePayload(event, SiteFrame{true, 0, 1000, 0}),
      R"({"time":2000000,"tag":"0A1B","cycle":9,"frame":"site","points":[)"
      R"({"period":0,"x":1010,"y":-20},{"period":15,"x":999,"y":2}],"positioning":"specified","ts":null,"name":null})");
  // Clears every slot; the body must then keep an empty points array rather than drop the key.
  event.periods = {};
  EXPECT_EQ(trackCyclePayload(event, std::nullopt),
            R"({"time":2000000,"tag":"0A1B","cycle":9,"frame":"survey","points":[],)"
            R"("positioning":"specified","ts":null,"name":null})");
}

TEST(LivePayloads, PositionsSayWhichModeMadeThem) {
  RawPositionEvent raw = sampleRaw();
  raw.positioning = PositioningMode::Robust;
  const std::string rawText = rawPositionPayload(raw, std::nullopt);
  EXPECT_TRUE(rawText.ends_with(
      R"(,"anchors":["A1","A2","A3"],"positioning":"robust","ts":null,"name":null})"))
      << rawText;
  TrackCycleEvent track;
  track.positioning = PositioningMode::Robust;
  track.periods[3] = TrackPoint{1, 2};
  EXPECT_EQ(trackCyclePayload(track, std::nullopt),
            R"({"time":0,"tag":"","cycle":0,"frame":"survey","points":[)"
            R"({"period":3,"x":1,"y":2}],"positioning":"robust","ts":null,"name":null})");
}

TEST(LivePayloads, DeviceRecord) {
  DeviceRecordEvent event;
  event.timeMicros = 300;
  event.record.deviceId = "0A1B";
  event.record.cycleId = 7;
  event.record.hwId = kTagHwId;
  event.record.fwMajor = 2;
  event.record.fwMinor = 5;
  event.record.sensorsData.vBat = 200;
  event.record.cycle.seat = 3;
  event.record.uwb.txPow = 12;
  event.record.bt.btPower = 4;
  // Some members are derived: kind comes from the hardware id, firmware joins major and minor with
  // a dot, and a vBat of 200 is written both raw and as 78 percent.
  EXPECT_EQ(
      deviceRecordPayload(event),
      R"({"time":300,"device":"0A1B","kind":"tag","cycle":7,"hwId":119,"firmware":"2.5",)"
      R"("vBat":200,"batteryPercent":78,"seat":3,"uwbTxPower":12,"btPower":4,"ts":null,"name":null})");
  event.record.hwId = kAnchorHwId;
  EXPECT_NE(deviceRecordPayload(event).find(R"("kind":"anchor")"), std::string::npos);
  // An id that is neither the tag's nor the anchor's still gives a record, with its kind marked
  // unknown.
  event.record.hwId = 5;
  EXPECT_NE(deviceRecordPayload(event).find(R"("kind":"unknown")"), std::string::npos);
}

// Live messages carry the wall-clock time of their event and the names the operator gave the
// devices; both null where there is none, so the keys are always there.
TEST(LivePayloads, WallClockTimeAndNames) {
  const DeviceNameMap names{{"0A1B", "forklift \"2\""}, {"A2", "north door"}};
  // 2026-12-16T17:04:41.000Z is 1'797'440'681 s after 1970.
  const PayloadContext context{std::int64_t{1'797'440'681} * 1'000'000, &names};
  RawPositionEvent raw = sampleRaw();  // 1.5 s into the session
  // The event's time is added to the session's start: 17:04:41.000 plus 1.5 s gives 17:04:42.500.
  EXPECT_TRUE(rawPositionPayload(raw, std::nullopt, context)
                  .ends_with(R"("positioning":"specified","ts":"2026-12-16T17:04:42.500Z",)"
                             R"("name":"forklift \"2\""})"))
      << rawPositionPayload(raw, std::nullopt, context);
  raw.tagId = "0C0C";  // not named
  EXPECT_TRUE(rawPositionPayload(raw, std::nullopt, context).ends_with(R"(.500Z","name":null})"));

  TrackCycleEvent track;
  track.tagId = "0A1B";
  track.timeMicros = 1'234;
  // 1234 microseconds are 1.234 ms; the text has three decimals of a second, hence .001.
  EXPECT_TRUE(trackCyclePayload(track, std::nullopt, context)
                  .ends_with(R"("ts":"2026-12-16T17:04:41.001Z","name":"forklift \"2\""})"));

  DeviceRecordEvent device;
  device.record.deviceId = "A2";
  EXPECT_TRUE(deviceRecordPayload(device, context)
                  .ends_with(R"("ts":"2026-12-16T17:04:41.000Z","name":"north door"})"));

  LayoutEvent layout{0, {{"A1", 0, 0}, {"A2", 1000, 0}}};
  // A layout takes the names alone and its body has no ts. The lookup is done per anchor, so A2
  // gets its name while A1 stays null.
  EXPECT_EQ(layoutPayload(layout, std::nullopt, &names),
            R"({"time":0,"frame":"survey","anchors":[{"id":"A1","x":0,"y":0,"name":null},)"
            R"({"id":"A2","x":1000,"y":0,"name":"north door"}]})");
}

TEST(LivePayloads, Status) {
  EXPECT_EQ(statusPayload(true, "9.9.9", 5), R"({"state":"online","version":"9.9.9","dropped":5})");
  // Without a count the dropped key is left out, unlike ts and name in the event bodies, which
  // turn null.
  EXPECT_EQ(statusPayload(false, "9.9.9", std::nullopt),
            R"({"state":"offline","version":"9.9.9"})");
}

TEST(LivePayloads, AStationNameIsTheBodysLastMember) {
  EXPECT_EQ(withStation(R"({"a":1})", "north"), R"({"a":1,"station":"north"})");
  // An empty object has no member to separate from, so no comma may precede the station.
  EXPECT_EQ(withStation("{}", "north"), R"({"station":"north"})");
  EXPECT_EQ(withStation(R"({"a":1})", "say \"hi\"\\"), R"({"a":1,"station":"say \"hi\"\\"})");
}

}  // namespace
}  // namespace velk
