/*
 * Shows the monitor's alerts on a tool button and sends the operator's choices back to it. The
 * monitor holds the state: its changed signal runs refresh, which rewrites the text, colour and
 * tooltip, while the menu is built afresh each time it opens. Acknowledging, the sound switch and
 * the thresholds dialog call the monitor and leave the button's look to that signal. When the
 * monitor shows a recording, the menu becomes a plain listing, without acknowledging or settings.
 */
#include "app/alerts/alerts_indicator.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>

namespace velk {

AlertsIndicator::AlertsIndicator(AlertMonitor& monitor, QWidget* parent)
    : QToolButton(parent), monitor_(monitor) {
  setObjectName(QStringLiteral("statusAlerts"));
  setAutoRaise(true);
  setPopupMode(QToolButton::MenuButtonPopup);
  auto* menu = new QMenu(this);
  // Filling on opening means that changes cost no rebuild while the menu is closed. A menu already
  // open keeps the lines it was opened with, since refresh does not touch it.
  connect(menu, &QMenu::aboutToShow, this, &AlertsIndicator::fillMenu);
  setMenu(menu);
  connect(this, &QToolButton::clicked, this, [this] { monitor_.acknowledge(); });
  connect(&monitor_, &AlertMonitor::changed, this, &AlertsIndicator::refresh);
  // As wide as its widest text, in the red state's bold: the count never moves the arrow.
  setText(QStringLiteral("\u26A0 999 alerts"));
  // The size hint follows the widget's own font, so bold is set for the measurement and the plain
  // font put back. The red state takes its bold from the style sheet instead.
  QFont bold = font();
  bold.setBold(true);
  const QFont plain = font();
  setFont(bold);
  const int widest = sizeHint().width();
  setFont(plain);
  setFixedWidth(widest);
  // Replaces the measuring text with the monitor's state, as no changed signal may have come yet.
  refresh();
}

void AlertsIndicator::refresh() {
  const std::size_t active = monitor_.active().size();
  // The first arg fills %1 and the second %2: 1 gives "1 alert", 0 gives "0 alerts" and 2 gives "2
  // alerts".
  const QString count = QStringLiteral("%1 alert%2").arg(active).arg(active == 1 ? "" : "s");
  if (monitor_.needsAcknowledging()) {
    setText(QStringLiteral("\u26A0 ") + count);
    setStyleSheet(
        QStringLiteral("QToolButton { color: white; background: #c62828; font-weight: bold; }"));
  } else {
    setText(active == 0 ? QStringLiteral("alerts") : count);
    // An empty style sheet drops the red set earlier, so the button returns to its plain look.
    setStyleSheet(QString());
  }
  QString tip;
  for (const Alert& alert : monitor_.active()) tip += QString::fromStdString(alert.text) + "\n";
  // A recorded moment has nothing to acknowledge, so its tooltip leaves out the invitation to
  // click. Trimming removes the newline after the last alert, which the live tooltip needs before
  // its closing sentence.
  if (monitor_.showsRecorded()) {
    setToolTip(tip.isEmpty() ? QStringLiteral("no alert held at this moment") : tip.trimmed());
    return;
  }
  setToolTip(tip.isEmpty() ? QStringLiteral("no alert holds")
                           : tip + QStringLiteral("Click to acknowledge."));
}

void AlertsIndicator::fillMenu() {
  QMenu* list = menu();
  list->clear();
  // QMenu leaves the tooltips of its actions hidden unless told otherwise, and the lines below
  // explain themselves by tooltip.
  list->setToolTipsVisible(true);
  // A playback shows what held at the moment shown, and what was raised and cleared up to it.
  const bool past = monitor_.showsRecorded();
  list->addSection(past ? QStringLiteral("active at this moment") : QStringLiteral("active now"))
      ->setObjectName(QStringLiteral("alertsActive"));
  const std::vector<Alert>& active = monitor_.active();
  if (active.empty())
    list->addAction(past ? QStringLiteral("nothing held at this moment")
                         : QStringLiteral("nothing holds now"))
        ->setEnabled(false);
  // Grouped by cause, the receiver first: it silences everything else.
  for (const AlertKind kind :
       {AlertKind::ReceiverLost, AlertKind::ForbiddenZone, AlertKind::AnchorSilent,
        AlertKind::TagLost, AlertKind::BatteryLow}) {
    // These pointers lead into the monitor's own vector, so they hold just while this function
    // runs and nothing changes the alerts. A kind left out of the loop's list would have its
    // alerts counted on the button but not shown here.
    std::vector<const Alert*> ofKind;
    for (const Alert& alert : active)
      if (alert.kind == kind) ofKind.push_back(&alert);
    if (ofKind.empty()) continue;
    list->addAction(QStringLiteral("%1 (%2)")
                        .arg(QString::fromUtf8(alertKindName(kind)))
                        .arg(ofKind.size()))
        ->setEnabled(false);
    for (const Alert* alert : ofKind) {
      if (past) {
        QAction* line =
            list->addAction(QStringLiteral("    ") + QString::fromStdString(alert->text));
        line->setObjectName(QStringLiteral("alertActive"));
        line->setEnabled(false);
        continue;
      }
      const bool seen = monitor_.acknowledged(*alert);
      QAction* line =
          list->addAction((seen ? QStringLiteral("    \u2713 ") : QStringLiteral("    \u26A0 ")) +
                          QString::fromStdString(alert->text));
      line->setObjectName(QStringLiteral("alertActive"));
      line->setToolTip(seen ? QStringLiteral("acknowledged")
                            : QStringLiteral("click to acknowledge this alert"));
      if (!seen) {
        // The connection keeps a copy of the alert, because the click comes after this function
        // has returned, when the monitor's vector may have changed.
        connect(line, &QAction::triggered, this,
                [this, held = *alert] { monitor_.acknowledge(held); });
      }
    }
  }
  if (!past) {
    QAction* all = list->addAction(QStringLiteral("acknowledge all"), this,
                                   [this] { monitor_.acknowledge(); });
    all->setObjectName(QStringLiteral("alertsAcknowledgeAll"));
    all->setEnabled(monitor_.needsAcknowledging());
  }

  list->addSection(past ? QStringLiteral("history to this moment") : QStringLiteral("history"))
      ->setObjectName(QStringLiteral("alertsHistory"));
  const auto& events = monitor_.events();
  if (events.empty()) list->addAction(QStringLiteral("no alerts yet"))->setEnabled(false);
  // Newest first.
  int shown = 0;
  // Walks from the back and stops after kHistoryShown lines: of 55 events, the last 40 are listed,
  // the latest on top.
  for (auto event = events.rbegin(); event != events.rend() && shown < kHistoryShown;
       ++event, ++shown) {
    QAction* line = list->addAction(alertEventLine(*event));
    line->setObjectName(QStringLiteral("alertEvent"));
    line->setEnabled(false);
  }
  // The thresholds and the sound are the live session's.
  if (past) return;
  list->addSeparator();
  list->addAction(QStringLiteral("thresholds\u2026"), this, [this] { editThresholds(); })
      ->setObjectName(QStringLiteral("alertThresholds"));
  QAction* sound = list->addAction(QStringLiteral("sound when raised"));
  sound->setObjectName(QStringLiteral("alertSound"));
  sound->setCheckable(true);
  // Set before the connection below is made, so that showing the present state does not call
  // setSound.
  sound->setChecked(monitor_.sound());
  connect(sound, &QAction::toggled, this, [this](bool on) { monitor_.setSound(on); });
}

// Returns while the dialog is still open. The monitor changes on Save alone, and the pointer is
// good until the dialog closes and deletes itself.
QDialog* AlertsIndicator::editThresholds() {
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("alertThresholdsDialog"));
  dialog->setWindowTitle(QStringLiteral("Alerts"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const AlertThresholds now = monitor_.thresholds();
  auto seconds = [](const char* name, std::optional<double> value) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(0, 3600);
    box->setSuffix(QStringLiteral(" s"));
    // The special text stands in for the lowest value, so 0 reads "off" and matches the empty
    // optional in both directions.
    box->setSpecialValueText(QStringLiteral("off"));
    // The box holds whole seconds up to 3600: 12.7 shows as 12, and 5000 as 3600.
    box->setValue(static_cast<int>(value.value_or(0)));
    return box;
  };
  QSpinBox* tagLost = seconds("tagLostSeconds", now.tagLostSeconds);
  QSpinBox* anchorSilent = seconds("anchorSilentSeconds", now.anchorSilentSeconds);
  auto* battery = new QSpinBox;
  battery->setObjectName(QStringLiteral("batteryLowPercent"));
  battery->setRange(0, 100);
  battery->setSuffix(QStringLiteral(" %"));
  battery->setSpecialValueText(QStringLiteral("off"));
  battery->setValue(now.batteryLowPercent.value_or(0));
  auto* forbidden = new QCheckBox(QStringLiteral("a tag in a zone marked forbidden"));
  forbidden->setObjectName(QStringLiteral("forbiddenZonesOn"));
  forbidden->setChecked(now.forbiddenZones);
  QStringList zones;
  for (const std::string& zone : monitor_.forbiddenZones()) zones << QString::fromStdString(zone);
  auto* zoneNames = new QLineEdit(zones.join(QStringLiteral(", ")));
  zoneNames->setObjectName(QStringLiteral("forbiddenZones"));
  zoneNames->setPlaceholderText(QStringLiteral("zone names, separated by commas"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  // Captures the widget pointers by value, since the locals are gone when Save is pressed. The
  // widgets belong to the dialog by then, and the connection ends with it.
  connect(buttons, &QDialogButtonBox::accepted, dialog, [=, this] {
    AlertThresholds chosen;
    chosen.tagLostSeconds =
        tagLost->value() > 0 ? std::optional<double>(tagLost->value()) : std::nullopt;
    chosen.anchorSilentSeconds =
        anchorSilent->value() > 0 ? std::optional<double>(anchorSilent->value()) : std::nullopt;
    chosen.batteryLowPercent =
        battery->value() > 0 ? std::optional<int>(battery->value()) : std::nullopt;
    chosen.forbiddenZones = forbidden->isChecked();
    std::set<std::string> marked;
    // Spaces around a name are dropped, as are empty pieces, and the set merges repeats: "bay 1, ,
    // dock,bay 1" marks "bay 1" and "dock".
    for (const QString& zone : zoneNames->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      if (!zone.trimmed().isEmpty()) marked.insert(zone.trimmed().toStdString());
    }
    monitor_.setForbiddenZones(std::move(marked));
    monitor_.setThresholds(chosen);
    dialog->accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The boxes were made without a parent; adding them to the dialog's layout gives them to the
  // dialog, which deletes them with itself.
  auto* form = new QFormLayout(dialog);
  form->addRow(QStringLiteral("tag lost after"), tagLost);
  form->addRow(QStringLiteral("anchor silent after"), anchorSilent);
  form->addRow(QStringLiteral("battery low at"), battery);
  form->addRow(forbidden);
  form->addRow(QStringLiteral("forbidden zones"), zoneNames);
  form->addRow(buttons);
  dialog->open();
  return dialog;
}

}  // namespace velk
