/*
 * Builds the side panel that switches zone editing and lists the latest crossings as text. The
 * check box and the editor follow each other: a toggle goes to the editor, and the editor's change
 * signal comes back to the box. The list is refilled at construction and whenever the activity
 * notifies the observer, which stays registered until the destructor.
 */
#include "app/zones/zones_panel.h"

#include <QDateTime>
#include <QVBoxLayout>

namespace velk {

// Wall time is cut to whole milliseconds by integer division (1234567 us gives 1234 ms) and shown
// in local time; session time is rounded, so 12345678 us reads "12.346 s".
QString zoneEventLine(const ZoneCrossingEvent& event, const QString& tagLabel) {
  // The wall clock of a live session; else the session's own time.
  const QString when =
      event.wallMicros
          ? QDateTime::fromMSecsSinceEpoch(*event.wallMicros / 1000).toString("HH:mm:ss.zzz")
          : QStringLiteral("%1 s").arg(static_cast<double>(event.timeMicros) / 1e6, 0, 'f', 3);
  // One arg() call fills all four places together, so a "%1" inside a label or zone name is not
  // replaced in turn. Whatever is not "enter" reads as "left".
  return QStringLiteral("%1  %2 %3 %4")
      .arg(when, tagLabel,
           event.event == "enter" ? QStringLiteral("entered") : QStringLiteral("left"),
           QString::fromStdString(event.zone));
}

ZonesPanel::ZonesPanel(ZoneEditor& editor, ZoneActivity& activity, const DeviceNames* names,
                       QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      activity_(activity),
      names_(names),
      edit_(new QCheckBox(QStringLiteral("edit zones on the map"))),
      events_(new QListWidget) {
  setObjectName(QStringLiteral("zonesPanel"));
  setFixedWidth(300);
  edit_->setObjectName(QStringLiteral("editZones"));
  events_->setObjectName(QStringLiteral("zoneEvents"));
  auto* hint = new QLabel(QStringLiteral(
      "While editing: click the corners of a zone, double-click (or Enter) to close it. Drag a "
      "zone to move it; double-click it or press F2 to rename it, Delete to delete it; "
      "right-click for its menu. Zones are saved with the installation's site frame."));
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: palette(mid);"));
  auto* caption = new QLabel(QStringLiteral("Zone events"));
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->addWidget(edit_);
  layout->addWidget(hint);
  layout->addWidget(caption);
  layout->addWidget(events_, 1);

  // Set before the connection below, so that taking over the editor's state does not call back
  // into it.
  edit_->setChecked(editor_.editing());
  connect(edit_, &QCheckBox::toggled, this, [this](bool on) { editor_.setEditing(on); });
  connect(&editor_, &ZoneEditor::changed, this, [this] {
    // Unblocked, setChecked() would emit toggled and send the state back to the editor.
    const QSignalBlocker quiet(edit_);
    edit_->setChecked(editor_.editing());
  });
  observer_ = activity_.addObserver([this] { refresh(); });
  refresh();
}

// The observer's callback captures this panel, so it must be removed here, and the activity must
// outlive the panel.
ZonesPanel::~ZonesPanel() {
  activity_.removeObserver(observer_);
}

// Walks backwards from the newest event: of 250 events, the oldest 50 are left out. Without a
// names object the raw tag id is shown.
void ZonesPanel::refresh() {
  events_->clear();
  int shown = 0;
  for (auto event = activity_.events().rbegin();
       event != activity_.events().rend() && shown < kEventsShown; ++event, ++shown) {
    const QString tag =
        names_ != nullptr ? names_->label(event->tagId) : QString::fromStdString(event->tagId);
    events_->addItem(zoneEventLine(*event, tag));
  }
}

}  // namespace velk
