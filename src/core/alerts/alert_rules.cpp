/*
 * Compares each snapshot of devices with the alerts already active and reports what was raised and
 * what was cleared. conditions() lists what holds for one device now; evaluate() matches that by
 * kind, device and zone against active_, the one piece of state carried between calls. A match
 * keeps its start time, while an active alert without a match is cleared. A receiver that is not
 * connected gets an alert of its own and freezes the silences raised before. alertsPayload()
 * writes such a list of alerts as JSON.
 */
#include "core/alerts/alert_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/json/json_writer.h"

namespace velk {
namespace {

// Rounds to the nearest second, halves away from zero: 2.5 gives "3".
std::string whole(double seconds) {
  return std::to_string(static_cast<long long>(std::llround(seconds)));
}

std::string who(const AlertDevice& device) {
  const std::string kind = device.anchor ? "anchor " : "tag ";
  if (device.name.empty()) return kind + device.id;
  return device.name + " (" + device.id + ")";
}

struct Condition {
  AlertKind kind;
  std::string zone;
  std::string text;
};

// Every condition that holds for the device now.
std::vector<Condition> conditions(const AlertDevice& device,
                                  const std::set<std::string>& forbiddenZones,
                                  const AlertThresholds& thresholds, std::int64_t nowMicros,
                                  const ReceiverState& receiver) {
  std::vector<Condition> holding;
  const std::optional<double> silentFor =
      device.anchor ? thresholds.anchorSilentSeconds : thresholds.tagLostSeconds;
  // Silence is judged only with a threshold set, a device heard at least once and a connected
  // receiver; evaluate() relies on the last when it carries old silences over itself.
  if (silentFor && device.lastHeardMicros && receiver.connected) {
    // Silence counts from the later of the last hearing and the reconnection. With a limit of 10
    // s, a tag heard at 5 s and a port back at 20 s, the tag is lost at 30 s. Without a connection
    // time the minimum value lets the last hearing decide.
    const std::int64_t heard =
        std::max(*device.lastHeardMicros,
                 receiver.connectedSinceMicros.value_or(std::numeric_limits<std::int64_t>::min()));
    const double silence = static_cast<double>(nowMicros - heard) / 1e6;
    if (silence >= *silentFor) {
      // The text names the threshold, not the measured silence, so it does not change from one
      // evaluation to the next while the alert holds.
      holding.push_back({device.anchor ? AlertKind::AnchorSilent : AlertKind::TagLost,
                         {},
                         who(device) + (device.anchor ? " silent" : " lost") + ": not heard for " +
                             whole(*silentFor) + " s"});
    }
  }
  if (thresholds.batteryLowPercent && device.batteryPercent &&
      *device.batteryPercent <= *thresholds.batteryLowPercent) {
    holding.push_back(
        {AlertKind::BatteryLow,
         {},
         who(device) + " battery low: " + std::to_string(*device.batteryPercent) + " %"});
  }
  if (thresholds.forbiddenZones && !device.anchor) {
    // One condition per zone: a tag inside two forbidden zones has two alerts, and each clears on
    // its own.
    for (const std::string& zone : device.zonesInside) {
      if (forbiddenZones.contains(zone)) {
        holding.push_back({AlertKind::ForbiddenZone, zone,
                           who(device) + " in the forbidden zone \"" + zone + "\""});
      }
    }
  }
  return holding;
}

bool isSilence(AlertKind kind) {
  return kind == AlertKind::TagLost || kind == AlertKind::AnchorSilent;
}

std::string receiverText(const ReceiverState& receiver) {
  const std::string port = receiver.port.empty() ? std::string() : " (" + receiver.port + ")";
  return receiver.failed
             ? "receiver lost" + port + ": its port failed, no device is heard"
             : "receiver disconnected" + port + ": the port is closed, no device is heard";
}

// Text and time are left out of an alert's identity, so renaming a device does not clear its alert
// and raise another.
bool same(const Alert& alert, const std::string& device, const Condition& condition) {
  return alert.kind == condition.kind && alert.device == device && alert.zone == condition.zone;
}

}  // namespace

const char* alertKindName(AlertKind kind) {
  switch (kind) {
    case AlertKind::ReceiverLost:
      return "receiver lost";
    case AlertKind::TagLost:
      return "tag lost";
    case AlertKind::AnchorSilent:
      return "anchor silent";
    case AlertKind::BatteryLow:
      return "battery low";
    case AlertKind::ForbiddenZone:
      return "forbidden zone";
  }
  return "";
}

// Compares exactly, case included, with what alertKindName() returns, which keeps the two
// functions inverse. A new kind has to be added to this list as well as to the switch.
std::optional<AlertKind> alertKindNamed(const std::string& name) {
  for (const AlertKind kind : {AlertKind::TagLost, AlertKind::AnchorSilent, AlertKind::BatteryLow,
                               AlertKind::ForbiddenZone, AlertKind::ReceiverLost})
    if (name == alertKindName(kind)) return kind;
  return std::nullopt;
}

std::vector<AlertChange> AlertRules::evaluate(const std::vector<AlertDevice>& devices,
                                              const std::set<std::string>& forbiddenZones,
                                              const AlertThresholds& thresholds,
                                              std::int64_t nowMicros,
                                              const ReceiverState& receiver) {
  std::vector<AlertChange> changes;
  std::vector<Alert> stillActive;
  std::vector<Alert> raised;
  // conditions() yields no silence while disconnected, so the ones copied here cannot appear
  // twice. Once connected, nothing carries the receiver's alert over, and the clearing loop below
  // drops it.
  if (!receiver.connected) {
    // Nothing can be heard: what was silent before stays as it was, and the receiver is the one
    // cause of every silence from now on (once a device had been heard at all).
    for (const Alert& alert : active_)
      if (isSilence(alert.kind)) stillActive.push_back(alert);
    const bool anyHeard = std::any_of(devices.begin(), devices.end(), [](const AlertDevice& d) {
      return d.lastHeardMicros.has_value();
    });
    const auto held = std::find_if(active_.begin(), active_.end(), [](const Alert& alert) {
      return alert.kind == AlertKind::ReceiverLost;
    });
    // An alert already held is copied whole: it keeps the port, time and text it was raised with,
    // even if `failed` changes later.
    if (held != active_.end()) {
      stillActive.push_back(*held);
    } else if (anyHeard) {
      raised.push_back(
          {AlertKind::ReceiverLost, receiver.port, {}, nowMicros, receiverText(receiver)});
    }
  }
  for (const AlertDevice& device : devices) {
    // A device lost before the receiver went stays lost: only the others' silence counts from
    // the reconnection.
    ReceiverState judged = receiver;
    // Without this reset, a tag lost before the port went would clear on reconnection at 60 s, as
    // its silence would count from there, and be raised again at 70 s with a limit of 10 s.
    if (std::any_of(active_.begin(), active_.end(), [&](const Alert& alert) {
          return isSilence(alert.kind) && alert.device == device.id;
        }))
      judged.connectedSinceMicros.reset();
    for (const Condition& condition :
         conditions(device, forbiddenZones, thresholds, nowMicros, judged)) {
      const auto held = std::find_if(active_.begin(), active_.end(), [&](const Alert& alert) {
        return same(alert, device.id, condition);
      });
      if (held != active_.end()) {
        // The copy keeps sinceMicros, so the alert still tells when it first began.
        Alert kept = *held;
        kept.text = condition.text;  // the name may have changed
        stillActive.push_back(std::move(kept));
      } else {
        raised.push_back({condition.kind, device.id, condition.zone, nowMicros, condition.text});
      }
    }
  }
  // This also clears alerts of devices that are gone from the list and of kinds turned off, since
  // neither yields a condition. The cleared alert goes out with its last text, ahead of the raised
  // ones.
  for (const Alert& alert : active_) {
    const bool holds = std::any_of(stillActive.begin(), stillActive.end(), [&](const Alert& kept) {
      return kept.kind == alert.kind && kept.device == alert.device && kept.zone == alert.zone;
    });
    if (!holds) changes.push_back({alert, false});
  }
  // Kept in the order raised: those still holding first, as they were, then the new ones.
  std::stable_sort(stillActive.begin(), stillActive.end(),
                   [](const Alert& a, const Alert& b) { return a.sinceMicros < b.sinceMicros; });
  for (const Alert& alert : raised) changes.push_back({alert, true});
  active_ = std::move(stillActive);
  // New alerts all carry nowMicros, so appending them keeps the list in time order as long as
  // nowMicros does not run backwards between calls.
  active_.insert(active_.end(), raised.begin(), raised.end());
  return changes;
}

std::string alertsPayload(const std::vector<Alert>& active,
                          const std::vector<AlertDevice>& devices) {
  std::map<std::string, std::string> names;
  for (const AlertDevice& device : devices) {
    // For an id listed twice, emplace keeps the first name. A device without a name gets no entry
    // and so a null in the JSON.
    if (!device.name.empty()) names.emplace(device.id, device.name);
  }
  JsonWriter json;
  json.beginObject().key("active").beginArray();
  for (const Alert& alert : active) {
    json.beginObject().key("kind").string(alertKindName(alert.kind));
    json.key("device").string(alert.device);
    json.key("name");
    if (const auto found = names.find(alert.device); found != names.end()) {
      json.string(found->second);
    } else {
      json.null();
    }
    json.key("zone");
    if (alert.zone.empty()) {
      json.null();
    } else {
      json.string(alert.zone);
    }
    json.key("since").integer(alert.sinceMicros);
    json.key("text").string(alert.text);
    json.endObject();
  }
  json.endArray().endObject();
  return json.text();
}

}  // namespace velk
