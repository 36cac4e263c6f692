/*
 * These tests call AlertRules::evaluate with hand-written devices, forbidden zones, thresholds and
 * times, so no clock or receiver is needed. A call compares what holds now with the alerts raised
 * before and returns just the changes, raised or cleared, while active() keeps the alerts that
 * still hold. Within a test the order of calls therefore matters, because each result depends on
 * the calls before it. The last test turns the active alerts into their JSON payload.
 */
#include "core/alerts/alert_rules.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// Times are in microseconds, while the thresholds are given in seconds.
constexpr std::int64_t kSecond = 1'000'000;

// The empty name makes the texts say "tag B1"; a test that wants a name sets it afterwards and
// gets "forklift 2 (B1)" instead.
AlertDevice tag(const std::string& id, std::int64_t lastHeard, std::optional<int> battery = {},
                std::vector<std::string> zones = {}) {
  return {id, "", false, lastHeard, battery, std::move(zones)};
}
AlertDevice anchor(const std::string& id, std::int64_t lastHeard) {
  return {id, "", true, lastHeard, std::nullopt, {}};
}

// One table of situations, each judged from no active alert: which alerts it raises.
TEST(AlertRules, RaiseWhatHoldsAtItsThreshold) {
  // The tag and anchor limits differ, so a mix-up shows: an anchor silent for 5 s would raise
  // nothing under the tag's 10 s.
  const AlertThresholds thresholds{10.0, 5.0, 20, true};
  const std::int64_t now = 100 * kSecond;
  struct Case {
    const char* what;
    AlertDevice device;
    std::vector<std::string> texts;
  };
  // Limits are inclusive. Heard at 90 s and judged at 100 s is exactly 10 s of silence and raises,
  // one microsecond less does not; a battery at 20 raises, at 21 not. The lost text quotes the
  // threshold, so 60 s of silence still reads "10 s", while the battery text quotes the reading.
  const Case cases[] = {
      {"heard just now", tag("B1", now), {}},
      {"silent a little less than the threshold", tag("B1", now - 10 * kSecond + 1), {}},
      {"silent for the threshold",
       tag("B1", now - 10 * kSecond),
       {"tag B1 lost: not heard for 10 s"}},
      {"never heard is not lost", {"B1", "", false, std::nullopt, std::nullopt, {}}, {}},
      {"an anchor has its own threshold",
       anchor("A1", now - 5 * kSecond),
       {"anchor A1 silent: not heard for 5 s"}},
      {"battery at the threshold", tag("B1", now, 20), {"tag B1 battery low: 20 %"}},
      {"battery above it", tag("B1", now, 21), {}},
      {"in a forbidden zone",
       tag("B1", now, {}, {"aisle", "bay 1"}),
       {"tag B1 in the forbidden zone \"aisle\""}},
      {"lost with a low battery: both",
       tag("B1", now - 60 * kSecond, 5),
       {"tag B1 lost: not heard for 10 s", "tag B1 battery low: 5 %"}},
  };
  for (const Case& c : cases) {
    // Each case needs its own rules: alerts left from the case before would come back as cleared
    // changes or hide a new raise.
    AlertRules rules;
    const auto changes = rules.evaluate({c.device}, {"aisle"}, thresholds, now);
    std::vector<std::string> texts;
    for (const AlertChange& change : changes) {
      EXPECT_TRUE(change.raised) << c.what;
      // An alert dates from the evaluation that raised it, not from when the device was last
      // heard: silent since 40 s, it still says 100 s.
      EXPECT_EQ(change.alert.sinceMicros, now) << c.what;
      texts.push_back(change.alert.text);
    }
    EXPECT_EQ(texts, c.texts) << c.what;
    EXPECT_EQ(rules.active().size(), c.texts.size()) << c.what;
  }
}

// A closed port silences every device at once: one alert says so, not one per device; what was
// lost before stays raised, and after the port is connected again silence counts from then.
TEST(AlertRules, AReceiverDisconnectedIsOneAlertForEveryDevice) {
  // With equal limits the 42 devices heard at 20 s would all be lost at the same moment, 30 s, if
  // the receiver's state did not hold them back.
  const AlertThresholds thresholds{10.0, 10.0, 20, true};
  std::vector<AlertDevice> devices;
  for (int i = 0; i < 32; ++i) devices.push_back(tag("B" + std::to_string(i), 20 * kSecond));
  for (int i = 0; i < 10; ++i) devices.push_back(anchor("A" + std::to_string(i), 20 * kSecond));
  devices.push_back(tag("B99", 5 * kSecond));  // lost before the port closed
  AlertRules rules;
  // At 20 s B99 has been silent for 15 s, the others for none.
  ASSERT_EQ(rules.evaluate(devices, {}, thresholds, 20 * kSecond).size(), 1u);  // B99 lost

  // The third value picks the wording, a closed port or a failed one; the last is when the port
  // was connected, empty while it is not.
  ReceiverState closed{false, "/dev/ttyUSB0", false, std::nullopt};
  // At 60 s the devices have been silent for 40 s, far over the limit, yet a disconnected receiver
  // keeps them from being judged lost.
  for (const std::int64_t now : {21 * kSecond, 60 * kSecond, 600 * kSecond}) {
    const auto changes = rules.evaluate(devices, {}, thresholds, now, closed);
    if (now == 21 * kSecond) {
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_TRUE(changes[0].raised);
      EXPECT_EQ(changes[0].alert.kind, AlertKind::ReceiverLost);
      EXPECT_EQ(changes[0].alert.text,
                "receiver disconnected (/dev/ttyUSB0): the port is closed, no device is heard");
    } else {
      EXPECT_TRUE(changes.empty()) << now;
    }
    ASSERT_EQ(rules.active().size(), 2u);
    EXPECT_EQ(rules.active()[0].device, "B99");
  }
  EXPECT_EQ(std::string(alertKindName(AlertKind::ReceiverLost)), "receiver lost");

  // Connected again at 600 s: the receiver's alert clears, nothing else is lost before 610 s.
  const ReceiverState again{true, "/dev/ttyUSB0", false, 600 * kSecond};
  // Silence now counts from the connection at 600 s, as that is later than the last hearing at 20
  // s: 5 s so far. B99 would pass by that count too, but an alert raised earlier is not cleared by
  // connecting again.
  auto changes = rules.evaluate(devices, {}, thresholds, 605 * kSecond, again);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].raised);
  EXPECT_EQ(changes[0].alert.kind, AlertKind::ReceiverLost);
  ASSERT_EQ(rules.active().size(), 1u);
  EXPECT_EQ(rules.active()[0].device, "B99");  // still lost
  changes = rules.evaluate(devices, {}, thresholds, 610 * kSecond, again);
  // The 32 tags and 10 anchors; B99 is in the list as well, but its alert is already active and so
  // is no change.
  EXPECT_EQ(changes.size(), 42u);  // the devices still not heard

  // A port that failed says so; nothing ever heard raises nothing.
  AlertRules fresh;
  EXPECT_TRUE(fresh
                  .evaluate({{"B1", "", false, std::nullopt, std::nullopt, {}}}, {}, thresholds,
                            kSecond, ReceiverState{false, "COM3", true, std::nullopt})
                  .empty());
  // B99 has been silent for 25 s here, but these rules first see it with the port down, so only
  // the receiver is reported.
  const auto failed = fresh.evaluate(devices, {}, thresholds, 30 * kSecond,
                                     ReceiverState{false, "COM3", true, std::nullopt});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].alert.text, "receiver lost (COM3): its port failed, no device is heard");
}

TEST(AlertRules, AnAlertIsRaisedOnceAndClearedWhenItNoLongerHolds) {
  AlertRules rules;
  const AlertThresholds thresholds;
  std::vector<AlertDevice> devices{tag("B1", 0), anchor("A1", 0)};
  EXPECT_TRUE(rules.evaluate(devices, {}, thresholds, 5 * kSecond).empty());

  // Both limits were passed between the two calls, so both alerts come at once and carry this
  // call's time, 12 s.
  auto changes = rules.evaluate(devices, {}, thresholds, 12 * kSecond);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].alert.kind, AlertKind::TagLost);
  EXPECT_EQ(changes[1].alert.kind, AlertKind::AnchorSilent);
  // Still holding a second later: nothing new, and it keeps the time it was raised.
  EXPECT_TRUE(rules.evaluate(devices, {}, thresholds, 13 * kSecond).empty());
  ASSERT_EQ(rules.active().size(), 2u);
  EXPECT_EQ(rules.active()[0].sinceMicros, 12 * kSecond);

  // The tag is heard again: its alert clears, the anchor's stays.
  devices[0].lastHeardMicros = 13 * kSecond;
  // One second of silence is under the limit. A cleared change still carries its alert, so the
  // receiver of the change can tell which one ended.
  changes = rules.evaluate(devices, {}, thresholds, 14 * kSecond);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].raised);
  EXPECT_EQ(changes[0].alert.device, "B1");
  ASSERT_EQ(rules.active().size(), 1u);
  EXPECT_EQ(rules.active()[0].device, "A1");

  // A device that is gone from the list takes its alerts with it; a kind turned off too.
  AlertThresholds off = thresholds;
  // An empty threshold turns the kind off. A1 is still listed and silent for 15 s, so nothing but
  // the reset can clear its alert.
  off.anchorSilentSeconds.reset();
  changes = rules.evaluate(devices, {}, off, 15 * kSecond);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].raised);
  EXPECT_TRUE(rules.active().empty());
}

TEST(AlertRules, EachForbiddenZoneIsItsOwnAlertAndNamesAreUsed) {
  AlertRules rules;
  AlertDevice forklift = tag("B1", 0, {}, {"aisle"});
  forklift.name = "forklift 2";
  auto changes = rules.evaluate({forklift}, {"aisle", "dock"}, AlertThresholds{}, kSecond);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].alert.text, "forklift 2 (B1) in the forbidden zone \"aisle\"");
  // The zone is part of what identifies an alert: entering the dock raises a second one and leaves
  // the aisle's alone, and leaving the aisle later clears just that one.
  forklift.zonesInside = {"aisle", "dock"};
  changes = rules.evaluate({forklift}, {"aisle", "dock"}, AlertThresholds{}, 2 * kSecond);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].alert.zone, "dock");
  forklift.zonesInside = {"dock"};
  changes = rules.evaluate({forklift}, {"aisle", "dock"}, AlertThresholds{}, 3 * kSecond);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].raised);
  EXPECT_EQ(changes[0].alert.zone, "aisle");
  // Anchors are never in a zone's alert.
  AlertDevice standing = anchor("A1", 3 * kSecond);
  // Heard at the very time of the call, the anchor cannot be silent, and the forklift's dock alert
  // is already active, so any change would come from the anchor's zone.
  standing.zonesInside = {"aisle"};
  EXPECT_TRUE(
      rules.evaluate({forklift, standing}, {"aisle", "dock"}, AlertThresholds{}, 3 * kSecond)
          .empty());
}

TEST(AlertRules, ThePayloadListsTheActiveAlerts) {
  AlertRules rules;
  // One device meets three conditions at 12 s: silent over 10 s, battery low and in a forbidden
  // zone. The quotes in its name check the JSON escaping, and the alerts without a zone must give
  // null.
  AlertDevice forklift = tag("B1", 0, 10, {"aisle"});
  forklift.name = "fork \"2\"";
  rules.evaluate({forklift}, {"aisle"}, AlertThresholds{}, 12 * kSecond);
  EXPECT_EQ(alertsPayload(rules.active(), {forklift}),
            R"({"active":[{"kind":"tag lost","device":"B1","name":"fork \"2\"","zone":null,)"
            R"("since":12000000,"text":"fork \"2\" (B1) lost: not heard for 10 s"},)"
            R"({"kind":"battery low","device":"B1","name":"fork \"2\"","zone":null,)"
            R"("since":12000000,"text":"fork \"2\" (B1) battery low: 10 %"},)"
            R"({"kind":"forbidden zone","device":"B1","name":"fork \"2\"","zone":"aisle",)"
            R"("since":12000000,"text":"fork \"2\" (B1) in the forbidden zone \"aisle\""}]})");
  // No alerts gives an empty list, not a missing key.
  EXPECT_EQ(alertsPayload({}, {}), R"({"active":[]})");
}

}  // namespace
}  // namespace velk
