#pragma once

#include <QToolButton>

#include "app/alerts/alert_monitor.h"

namespace velk {

// The alerts on the status bar: red, "⚠ 2 alerts", while an alert the operator has not
// acknowledged holds (a click acknowledges them all); quiet, "2 alerts", once acknowledged;
// "alerts" when none holds. It keeps one width whatever it says, so its menu's arrow stays where
// the operator's hand is. Its menu has what holds now, grouped by cause, each acknowledged on its
// own or all at once, then the history, newest first; the thresholds and the sound.
class AlertsIndicator final : public QToolButton {
  Q_OBJECT

 public:
  explicit AlertsIndicator(AlertMonitor& monitor, QWidget* parent = nullptr);

  // Shows the monitor's state now.
  void refresh();
  // Opens the thresholds (the dialog deletes itself when closed).
  QDialog* editThresholds();
  // Fills the menu with the monitor's state now (done as it opens).
  void fillMenu();

  // The history lines the menu shows at most.
  static constexpr int kHistoryShown = 40;

 private:
  AlertMonitor& monitor_;
};

}  // namespace velk
