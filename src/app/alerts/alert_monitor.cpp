/*
 * Turns device snapshots into alert changes and hands each batch on. On a timer tick or a settings
 * change, check() gathers tags, anchors, forbidden zones and the receiver's state, lets the rules
 * compare them with what already holds, and passes the differences to the events list, the
 * recorder, the screen message, the sound and the live output. Acknowledgements are kept beside
 * the rules as a set of keys. Once showRecorded() has been called, the same accessors serve the
 * recorded alerts and check() does nothing.
 */
#include "app/alerts/alert_monitor.h"

#include <QApplication>
#include <algorithm>
#include <map>

#include "app/alerts/alert_settings.h"
#include "app/shell/operator_feeds.h"

namespace velk {

// The default clock holds a reference to the feeds, as the monitor itself does, so the feeds must
// outlive it. The first timed check comes one interval after construction, which leaves time to
// set the recorder and the zone lookup.
AlertMonitor::AlertMonitor(OperatorFeeds& feeds, std::function<std::int64_t()> clock,
                           QObject* parent)
    : QObject(parent),
      feeds_(feeds),
      clock_(clock ? std::move(clock) : [&feeds] { return feeds.nowMicros(); }),
      thresholds_(rememberedAlertThresholds()),
      forbiddenZones_(rememberedForbiddenZones()),
      sound_(rememberedAlertSound()) {
  connect(&timer_, &QTimer::timeout, this, &AlertMonitor::check);
  timer_.start(kCheckMs);
}

void AlertMonitor::setThresholds(const AlertThresholds& thresholds) {
  thresholds_ = thresholds;
  rememberAlertThresholds(thresholds);
  // Judges at once instead of waiting for the next tick; changed() follows only if some alert is
  // raised or cleared by it.
  check();
}

void AlertMonitor::setForbiddenZones(std::set<std::string> zones) {
  forbiddenZones_ = std::move(zones);
  rememberForbiddenZones(forbiddenZones_);
  check();
}

namespace {
// The start time is part of the key, so an acknowledgement does not carry over to a later alert of
// the same kind, device and zone.
auto keyOf(const Alert& alert) {
  return std::tuple(static_cast<int>(alert.kind), alert.device, alert.zone, alert.sinceMicros);
}
}  // namespace

bool AlertMonitor::acknowledged(const Alert& alert) const {
  return recorded_ || acknowledged_.contains(keyOf(alert));
}

bool AlertMonitor::needsAcknowledging() const {
  return std::any_of(active().begin(), active().end(),
                     [this](const Alert& alert) { return !acknowledged(alert); });
}

void AlertMonitor::acknowledge() {
  if (recorded_) return;
  for (const Alert& alert : rules_.active()) acknowledged_.insert(keyOf(alert));
  emit changed();
}

void AlertMonitor::acknowledge(const Alert& alert) {
  if (recorded_) return;
  acknowledged_.insert(keyOf(alert));
  emit changed();
}

void AlertMonitor::showRecorded(std::vector<Alert> active, std::deque<AlertEvent> events) {
  // This switch is one-way: nothing sets recorded_ back or restarts the timer.
  if (!recorded_) {
    recorded_ = true;
    timer_.stop();
  }
  // Repeated calls with the same content emit nothing, so listeners are not redrawn for each
  // playback step.
  if (active == recordedActive_ && events == events_) return;
  recordedActive_ = std::move(active);
  events_ = std::move(events);
  emit changed();
}

void AlertMonitor::setSound(bool on) {
  sound_ = on;
  rememberAlertSound(on);
}

// Updates the connection state as well as reporting it. The connected-since time restarts after a
// gap or when the port differs from the last one seen, even if no disconnected check came between.
ReceiverState AlertMonitor::receiver() {
  const std::optional<std::string> connected = feeds_.connectedPort();
  const std::int64_t now = clock_();
  if (connected) {
    if (!connectedSince_ || port_ != connected) connectedSince_ = now;
    port_ = connected;
    everConnected_ = true;
    return {true, *connected, false, connectedSince_};
  }
  connectedSince_.reset();
  // Devices heard without a port (a session fed otherwise) are judged as heard.
  if (!everConnected_) return {};
  const std::optional<std::string> lost = feeds_.lostPort();
  // Names the lost port if the feeds report one, else the last port connected.
  return {false, lost.value_or(port_.value_or(std::string())), lost.has_value(), std::nullopt};
}

void AlertMonitor::check() {
  if (recorded_) return;
  const std::int64_t now = clock_();
  const DevicesSnapshot snapshot = feeds_.devices().snapshot(now);
  std::vector<AlertDevice> devices;
  for (const TagFigures& tag : snapshot.tags) {
    devices.push_back({tag.id, feeds_.names().name(tag.id).value_or(""), false, tag.lastHeardMicros,
                       tag.batteryPercent,
                       zonesInside_ ? zonesInside_(tag.id) : std::vector<std::string>{}});
  }
  for (const AnchorFigures& anchor : snapshot.anchors) {
    devices.push_back({anchor.id,
                       feeds_.names().name(anchor.id).value_or(""),
                       true,
                       anchor.lastHeardMicros,
                       anchor.batteryPercent,
                       {}});
  }
  // The zones named in the thresholds, and those marked forbidden on the map or in a zone file.
  std::set<std::string> forbidden = forbiddenZones_;
  for (const Zone& zone : feeds_.zones().zones().zones) {
    if (zone.forbidden) forbidden.insert(zone.name);
  }
  const std::vector<AlertChange> changes =
      rules_.evaluate(devices, forbidden, thresholds_, now, receiver());
  // Everything below runs only on a change, so a moved battery figure alone does not republish the
  // payload.
  if (changes.empty()) return;
  const QDateTime at = QDateTime::currentDateTime();
  bool raised = false;
  std::vector<StoredAlertEvent> recorded;
  for (const AlertChange& change : changes) {
    events_.push_back({at, change.alert, change.raised});
    raised = raised || change.raised;
    // Finds the acknowledgement only if the cleared alert still carries the start time it was
    // raised with.
    if (!change.raised) acknowledged_.erase(keyOf(change.alert));
    recorded.push_back({0, change.raised ? "raised" : "cleared", alertKindName(change.alert.kind),
                        change.alert.device, change.alert.zone, change.alert.text,
                        change.alert.sinceMicros, now});
  }
  if (record_) record_(std::move(recorded));
  // One message per check: a dozen tags lost in the same second are one banner, not a dozen.
  feeds_.messages().post(changesMessage(changes));
  if (raised && sound_) {
    QApplication::beep();
    ++soundsMade_;
  }
  while (events_.size() > kEventsKept) events_.pop_front();
  // Retained while any alert holds; none: the retained message goes.
  const std::string payload =
      rules_.active().empty() ? std::string() : alertsPayload(rules_.active(), devices);
  // Both start out empty, so nothing is sent until a first alert holds.
  if (payload != published_) {
    published_ = payload;
    feeds_.output().publishAlerts(payload);
  }
  emit changed();
}

std::string changesMessage(const std::vector<AlertChange>& changes) {
  if (changes.size() == 1)
    return (changes[0].raised ? "Alert: " : "Alert cleared: ") + changes[0].alert.text;
  std::map<AlertKind, std::pair<int, int>> counts;  // raised, cleared
  // The conditional picks which counter of the pair to increment. Two raised and one cleared of a
  // kind give "2 raised, 1 cleared" after its name.
  for (const AlertChange& change : changes)
    (change.raised ? counts[change.alert.kind].first : counts[change.alert.kind].second) += 1;
  std::string text = "Alerts:";
  const char* separator = " ";
  for (const auto& [kind, count] : counts) {
    text += separator;
    separator = "; ";
    text += alertKindName(kind);
    if (count.first > 0) text += " " + std::to_string(count.first) + " raised";
    if (count.second > 0)
      text += std::string(count.first > 0 ? ", " : " ") + std::to_string(count.second) + " cleared";
  }
  return text + " (the alerts list has each).";
}

QString alertEventLine(const AlertEvent& event) {
  const QString change = event.raised ? QStringLiteral("raised: ") : QStringLiteral("cleared: ");
  return (event.at.isValid() ? event.at.toString(QStringLiteral("HH:mm:ss  ")) : QString()) +
         change + QString::fromStdString(event.alert.text);
}

}  // namespace velk
