#include "app/alerts/alert_monitor.h"

#include "app/alerts/alert_settings.h"
#include "app/shell/operator_feeds.h"

namespace velk {

AlertMonitor::AlertMonitor(OperatorFeeds& feeds, std::function<std::int64_t()> clock,
                           QObject* parent)
    : QObject(parent),
      feeds_(feeds),
      clock_(clock ? std::move(clock) : [&feeds] { return feeds.nowMicros(); }),
      thresholds_(rememberedAlertThresholds()),
      forbiddenZones_(rememberedForbiddenZones()) {
  connect(&timer_, &QTimer::timeout, this, &AlertMonitor::check);
  timer_.start(kCheckMs);
}

void AlertMonitor::setThresholds(const AlertThresholds& thresholds) {
  thresholds_ = thresholds;
  rememberAlertThresholds(thresholds);
  check();
}

void AlertMonitor::setForbiddenZones(std::set<std::string> zones) {
  forbiddenZones_ = std::move(zones);
  rememberForbiddenZones(forbiddenZones_);
  check();
}

void AlertMonitor::acknowledge() {
  unacknowledged_ = false;
  emit changed();
}

void AlertMonitor::check() {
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
  const std::vector<AlertChange> changes = rules_.evaluate(devices, forbidden, thresholds_, now);
  if (changes.empty()) return;
  const QDateTime at = QDateTime::currentDateTime();
  for (const AlertChange& change : changes) {
    events_.push_back({at, change.alert, change.raised});
    if (change.raised) unacknowledged_ = true;
    feeds_.messages().post((change.raised ? "Alert: " : "Alert cleared: ") + change.alert.text);
  }
  while (events_.size() > kEventsKept) events_.pop_front();
  // Retained while any alert holds; none: the retained message goes.
  const std::string payload =
      rules_.active().empty() ? std::string() : alertsPayload(rules_.active(), devices);
  if (payload != published_) {
    published_ = payload;
    feeds_.output().publishAlerts(payload);
  }
  emit changed();
}

QString alertEventLine(const AlertEvent& event) {
  return event.at.toString(QStringLiteral("HH:mm:ss")) +
         (event.raised ? QStringLiteral("  raised: ") : QStringLiteral("  cleared: ")) +
         QString::fromStdString(event.alert.text);
}

}  // namespace velk
