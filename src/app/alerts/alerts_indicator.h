#pragma once

#include <QToolButton>

#include "app/alerts/alert_monitor.h"

namespace velk {

// The alerts on the status bar: red, "⚠ 2 alerts", while an alert the operator has not
// acknowledged holds (a click acknowledges); quiet, "2 alerts", once acknowledged; "alerts" when
// none holds. Its menu lists the alerts' events and opens the thresholds.
class AlertsIndicator final : public QToolButton {
  Q_OBJECT

 public:
  explicit AlertsIndicator(AlertMonitor& monitor, QWidget* parent = nullptr);

  // Shows the monitor's state now.
  void refresh();
  // Opens the thresholds (the dialog deletes itself when closed).
  QDialog* editThresholds();

 private:
  void fillMenu();

  AlertMonitor& monitor_;
};

}  // namespace velk
