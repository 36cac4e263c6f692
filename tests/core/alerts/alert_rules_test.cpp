/*
 * Feeds device lists and a chosen time to the alert rules and checks which alerts are raised, kept
 * and cleared. The rules remember the active alerts between calls, so evaluate returns only what
 * changed since the call before, while active() gives what still holds. Time is a microsecond
 * count passed in by the test, and silence is its distance from a device's last hearing. The last
 * test turns the active alerts into their JSON payload.
 */
#include "core/alerts/alert_rules.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

AlertDevice tag(const std::string& id, std::int64_t lastHeard, std::optional<int> battery = {},
                std::vector<std::string> zones = {}) {
  // The fields are filled by position: id, name, whether it is an anchor, last heard, battery,
  // zones inside. The empty name makes the alert texts fall back to the id.
  return {id, "", false, lastHeard, battery, std::move(zones)};
}
AlertDevice anchor(const std::string& id, std::int64_t lastHeard) {
  return {id, "", true, lastHeard, std::nullopt, {}};
}

// One table of situations, each judged from no active alert: which alerts it raises.
TEST(AlertRules, RaiseWhatHoldsAtItsThreshold) {
  const AlertThresholds thresholds{10.0, 5.0, 20, true};
  const std::int64_t now = 100 * kSecond;
  struct Case {
    const char* what;
    AlertDevice device;
    std::vector<std::string> texts;
  };
  // The thresholds are inclusive. Last heard at 90,000,001 us with now at 100,000,000 us is a
  // silence of 9,999,999 us and raises nothing; one microsecond more raises the alert. The text
  // gives the threshold, not the measured silence, so 60 s of silence still reads "not heard for
  // 10 s".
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
    // Fresh rules for each case: an alert left active by the case before would not be raised
    // again.
    AlertRules rules;
    const auto changes = rules.evaluate({c.device}, {"aisle"}, thresholds, now);
    std::vector<std::string> texts;
    for (const AlertChange& change : changes) {
      EXPECT_TRUE(change.raised) << c.what;
      // An alert dates from the evaluation that raised it, not from the moment the threshold was
      // passed: the tag silent for 60 s gets 100 s, not 50 s.
      EXPECT_EQ(change.alert.sinceMicros, now) << c.what;
      texts.push_back(change.alert.text);
    }
    EXPECT_EQ(texts, c.texts) << c.what;
    EXPECT_EQ(rules.active().size(), c.texts.size()) << c.what;
  }
}

TEST(AlertRules, AnAlertIsRaisedOnceAndClearedWhenItNoLongerHolds) {
  AlertRules rules;
  const AlertThresholds thresholds;
  std::vector<AlertDevice> devices{tag("B1", 0), anchor("A1", 0)};
  // Both devices were last heard at 0, so the silence equals the time passed in. At 5 s neither
  // default threshold is reached; at 12 s both are.
  EXPECT_TRUE(rules.evaluate(devices, {}, thresholds, 5 * kSecond).empty());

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
  // The tag has now been silent for 1 s and the anchor for 14 s, so the clearing is the only
  // change.
  changes = rules.evaluate(devices, {}, thresholds, 14 * kSecond);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].raised);
  EXPECT_EQ(changes[0].alert.device, "B1");
  ASSERT_EQ(rules.active().size(), 1u);
  EXPECT_EQ(rules.active()[0].device, "A1");

  // A device that is gone from the list takes its alerts with it; a kind turned off too.
  AlertThresholds off = thresholds;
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
  // The times of 1 to 3 s keep the tag, last heard at 0, below the default 10 s, so no lost alert
  // mixes with the zone changes.
  auto changes = rules.evaluate({forklift}, {"aisle", "dock"}, AlertThresholds{}, kSecond);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].alert.text, "forklift 2 (B1) in the forbidden zone \"aisle\"");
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
  standing.zonesInside = {"aisle"};
  // The forklift is still in the dock, whose alert is already active, so a change here could only
  // come from the anchor.
  EXPECT_TRUE(
      rules.evaluate({forklift, standing}, {"aisle", "dock"}, AlertThresholds{}, 3 * kSecond)
          .empty());
}

TEST(AlertRules, ThePayloadListsTheActiveAlerts) {
  AlertRules rules;
  AlertDevice forklift = tag("B1", 0, 10, {"aisle"});
  forklift.name = "fork \"2\"";
  // At 12 s one device meets three conditions at once: 12 s of silence, a battery of 10 % and a
  // forbidden zone. The payload lists them in that order, with a null zone for the first two.
  rules.evaluate({forklift}, {"aisle"}, AlertThresholds{}, 12 * kSecond);
  EXPECT_EQ(alertsPayload(rules.active(), {forklift}),
            R"({"active":[{"kind":"tag lost","device":"B1","name":"fork \"2\"","zone":null,)"
            R"("since":12000000,"text":"fork \"2\" (B1) lost: not heard for 10 s"},)"
            R"({"kind":"battery low","device":"B1","name":"fork \"2\"","zone":null,)"
            R"("since":12000000,"text":"fork \"2\" (B1) battery low: 10 %"},)"
            R"({"kind":"forbidden zone","device":"B1","name":"fork \"2\"","zone":"aisle",)"
            R"("since":12000000,"text":"fork \"2\" (B1) in the forbidden zone \"aisle\""}]})");
  EXPECT_EQ(alertsPayload({}, {}), R"({"active":[]})");
}

}  // namespace
}  // namespace velk
