#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "core/alerts/alert_rules.h"
#include "core/model/stored_alert_event.h"

namespace velk {

class OperatorFeeds;

// One line of the alerts' events list: an alert raised or cleared, at a wall-clock time.
struct AlertEvent {
  QDateTime at;
  Alert alert;
  bool raised = true;
  bool operator==(const AlertEvent&) const = default;
};

// Watches the devices against the operator's thresholds once a second: raises an alert when a
// tag is lost, an anchor falls silent, a battery runs low or a tag is in a forbidden zone, and
// clears it when that no longer holds. A receiver that is no longer connected is one alert, not
// one per device it no longer hears. Every change is a message on screen and a line of the
// events list; the active alerts are published on the live output ("<prefix>/alerts", retained
// while any holds). The operator acknowledges each alert, or all at once; a new alert needs
// acknowledging again.
class AlertMonitor final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCheckMs = 1000;
  static constexpr std::size_t kEventsKept = 200;

  // `clock` gives the session time the devices were heard in (the feeds' by default).
  explicit AlertMonitor(OperatorFeeds& feeds, std::function<std::int64_t()> clock = {},
                        QObject* parent = nullptr);

  // Judges the devices now (the timer does this every kCheckMs).
  void check();

  // Where every change is recorded (the session file, through the pipeline); none: nowhere.
  using Record = std::function<void(std::vector<StoredAlertEvent>)>;
  void setRecord(Record record) { record_ = std::move(record); }

  // A playback's alerts: what the session recorded up to the moment shown, in place of what the
  // devices say now. From the first call on the devices are no longer judged, and nothing is
  // there to acknowledge: the past is shown, not acted on.
  void showRecorded(std::vector<Alert> active, std::deque<AlertEvent> events);
  bool showsRecorded() const { return recorded_; }

  void setThresholds(const AlertThresholds& thresholds);
  const AlertThresholds& thresholds() const { return thresholds_; }
  void setForbiddenZones(std::set<std::string> zones);
  const std::set<std::string>& forbiddenZones() const { return forbiddenZones_; }
  // The zones each tag's track is inside now, by tag id (the zones' feed sets this).
  void setZonesInside(std::function<std::vector<std::string>(const std::string& tagId)> zones) {
    zonesInside_ = std::move(zones);
  }

  const std::vector<Alert>& active() const { return recorded_ ? recordedActive_ : rules_.active(); }
  const std::deque<AlertEvent>& events() const { return events_; }
  // True while an alert the operator has not acknowledged holds.
  bool needsAcknowledging() const;
  bool acknowledged(const Alert& alert) const;
  // Every alert that holds now.
  void acknowledge();
  void acknowledge(const Alert& alert);

  // A raised alert also sounds (remembered in the settings).
  void setSound(bool on);
  bool sound() const { return sound_; }
  // How many times a raised alert sounded (the sound itself is the desktop's).
  int soundsMade() const { return soundsMade_; }

 signals:
  void changed();

 private:
  OperatorFeeds& feeds_;
  std::function<std::int64_t()> clock_;
  AlertRules rules_;
  AlertThresholds thresholds_;
  std::set<std::string> forbiddenZones_;
  std::function<std::vector<std::string>(const std::string&)> zonesInside_;
  ReceiverState receiver();

  std::deque<AlertEvent> events_;
  Record record_;
  bool recorded_ = false;
  std::vector<Alert> recordedActive_;
  // The alerts acknowledged, by kind, device, zone and when raised: one raised again is new.
  std::set<std::tuple<int, std::string, std::string, std::int64_t>> acknowledged_;
  bool everConnected_ = false;
  std::optional<std::string> port_;
  std::optional<std::int64_t> connectedSince_;
  bool sound_ = false;
  int soundsMade_ = 0;
  std::string published_;
  QTimer timer_;
};

// The message on screen for one check's changes: the alert itself when there is one, else a
// count per kind ("Alerts: tag lost 12 raised; battery low 1 cleared (…)").
std::string changesMessage(const std::vector<AlertChange>& changes);

// "14:03:27  raised: tag B1 lost: not heard for 10 s"; without a wall-clock time (a replay's),
// the line starts with the change.
QString alertEventLine(const AlertEvent& event);

}  // namespace velk
