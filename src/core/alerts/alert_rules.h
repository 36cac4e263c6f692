#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velk {

// The operator's thresholds, one per kind of alert; an absent one turns its kind off.
struct AlertThresholds {
  std::optional<double> tagLostSeconds = 10.0;       // a tag not heard for this long
  std::optional<double> anchorSilentSeconds = 10.0;  // an anchor not heard for this long
  std::optional<int> batteryLowPercent = 20;         // a device's battery at or below this
  bool forbiddenZones = true;                        // a tag inside a zone marked forbidden
};

// A lost receiver silences every device at once: its one alert stands for all of them.
enum class AlertKind { TagLost, AnchorSilent, BatteryLow, ForbiddenZone, ReceiverLost };

// "tag lost", "anchor silent", "battery low", "forbidden zone", "receiver lost".
const char* alertKindName(AlertKind kind);
// The kind of that name; none for a name that is not one.
std::optional<AlertKind> alertKindNamed(const std::string& name);

// What the alerts are judged on: one device as it was last heard.
struct AlertDevice {
  std::string id;
  std::string name;  // the operator's name for it; empty: none
  bool anchor = false;
  std::optional<std::int64_t> lastHeardMicros;  // session time; none: never heard
  std::optional<int> batteryPercent;
  std::vector<std::string> zonesInside;  // the zones its track is inside (tags)
};

// Whether the devices can be heard at all. While the receiver is not connected no device is, and
// that is one alert, not one per tag and anchor; once it is connected again a device's silence
// counts from then.
struct ReceiverState {
  bool connected = true;
  std::string port;     // the port it was connected on; empty: unknown
  bool failed = false;  // the port failed under its reader (otherwise it was closed)
  std::optional<std::int64_t> connectedSinceMicros;  // session time
};

// One alert while it holds.
struct Alert {
  AlertKind kind = AlertKind::TagLost;
  std::string device;
  std::string zone;              // the forbidden zone; empty for the other kinds
  std::int64_t sinceMicros = 0;  // when it was raised (session time)
  std::string text;              // in the operator's words, with the device's name
  bool operator==(const Alert&) const = default;
};

// A change of the active alerts.
struct AlertChange {
  Alert alert;
  bool raised = true;  // false: cleared
};

// Keeps the active alerts: each evaluation raises those whose condition now holds and clears
// those whose condition no longer does. A tag or anchor never heard at all is not "lost": it is
// judged from its first hearing on. Alerts are ordered as raised.
class AlertRules {
 public:
  // While the receiver is not connected, silences already raised are kept as they were and no
  // new one is raised: the receiver's alert says why nothing is heard.
  std::vector<AlertChange> evaluate(const std::vector<AlertDevice>& devices,
                                    const std::set<std::string>& forbiddenZones,
                                    const AlertThresholds& thresholds, std::int64_t nowMicros,
                                    const ReceiverState& receiver = {});
  const std::vector<Alert>& active() const { return active_; }

 private:
  std::vector<Alert> active_;
};

// The retained body of the alerts topic: every active alert, an empty list when none holds.
//   {"active":[{"kind":"tag lost","device":"B70001","name":"forklift 2","zone":null,
//               "since":12000000,"text":"forklift 2 (B70001) lost: not heard for 10 s"}]}
std::string alertsPayload(const std::vector<Alert>& active,
                          const std::vector<AlertDevice>& devices);

}  // namespace velk
