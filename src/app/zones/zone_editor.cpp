/*
 * Turns mouse and key events on the map into edits of the zones, and holds what is unfinished
 * meanwhile: the outline, the selection and a drag. Each handler returns true when it takes the
 * event and false when the map may still use it. A press grabs a zone or merely notes the place,
 * and the release decides whether that was a move, a corner or a drag of the map. The zones
 * themselves change only when a gesture is completed, and always with the site frame of that
 * moment.
 */
#include "app/zones/zone_editor.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <cmath>
#include <utility>

#include "app/map/map_view.h"

namespace velk {
namespace {

// A press that moves less than this is a click, not a drag (the map's own threshold).
constexpr double kClickSlopPixels = 4.0;

}  // namespace

ZoneEditor::ZoneEditor(MapView& view, const MapModel& model, MapZones& zones,
                       std::function<void(const std::string&)> tell, QObject* parent)
    : QObject(parent), view_(view), model_(model), zones_(zones), tell_(std::move(tell)) {}

void ZoneEditor::setEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  if (!editing) {
    dropDraft();
    selected_.clear();
    moving_ = false;
    pressedAt_.reset();
  }
  view_.update();
  emit changed();
}

void ZoneEditor::select(const std::string& zone) {
  // The selection is a name, not an id or pointer, so a name the zones do not know clears it.
  selected_ = zones_.find(zone) != nullptr ? zone : std::string();
  view_.update();
  emit changed();
}

QPointF ZoneEditor::siteOf(QPointF screen) const {
  return view_.toSite(screen);
}

std::string ZoneEditor::zoneAt(QPointF screen) const {
  const QPointF site = siteOf(screen);
  const std::vector<Zone> shown = zones_.inSite(frame());
  // ZoneLayer paints in list order, so the last zone lies on top and is asked first.
  for (auto zone = shown.rbegin(); zone != shown.rend(); ++zone) {
    if (polygonContains(zone->polygon, site.x(), site.y())) return zone->name;
  }
  return {};
}

bool ZoneEditor::closeDraft() {
  const auto name = zones_.add(draft_, frame());
  // A refused outline stays as it is, so the operator can go on adding corners.
  if (!name) return false;
  // Cleared before select(), whose changed() would otherwise show listeners an outline that is
  // already a zone.
  draft_.clear();
  draftPointer_.reset();
  select(*name);
  return true;
}

void ZoneEditor::dropDraft() {
  draft_.clear();
  draftPointer_.reset();
  view_.update();
}

bool ZoneEditor::renameSelected(const QString& name) {
  if (selected_.empty()) return false;
  // A returned value is the problem, so here having one means failure.
  if (const auto problem = zones_.rename(selected_, name.toStdString(), frame())) {
    if (tell_) tell_(*problem);
    return false;
  }
  // The zone has to be selected again, because the old name no longer finds it.
  select(name.trimmed().toStdString());
  return true;
}

bool ZoneEditor::deleteSelected() {
  if (selected_.empty() || !zones_.remove(selected_, frame())) return false;
  selected_.clear();
  view_.update();
  emit changed();
  return true;
}

QDialog* ZoneEditor::askName() {
  if (selected_.empty()) return nullptr;
  auto* dialog = new QInputDialog(&view_);
  dialog->setObjectName(QStringLiteral("zoneName"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Zone name"));
  dialog->setLabelText(QStringLiteral("Name of the zone:"));
  dialog->setTextValue(QString::fromStdString(selected_));
  connect(dialog, &QInputDialog::textValueSelected, this,
          [this](const QString& name) { renameSelected(name); });
  // open() returns at once; the rename runs later, on the zone selected when the text is accepted.
  // Cancelling changes nothing.
  dialog->open();
  return dialog;
}

bool ZoneEditor::mousePress(QMouseEvent& event) {
  if (!editing_ || event.button() != Qt::LeftButton) return false;
  pressedAt_ = event.position();
  dragOffset_ = {};
  moving_ = false;
  // While an outline is being drawn no zone is grabbed, so corners can be put down on top of
  // existing zones.
  if (draft_.empty()) {
    const std::string hit = zoneAt(event.position());
    if (!hit.empty()) {
      // A press on a zone holds it: a drag moves it rather than the map.
      select(hit);
      moving_ = true;
      return true;
    }
  }
  // Elsewhere the map may still be dragged; a click there is a corner (on release).
  return false;
}

bool ZoneEditor::mouseMove(QMouseEvent& event) {
  if (!editing_) return false;
  if (!draft_.empty()) {
    draftPointer_ = siteOf(event.position());
    view_.update();
  }
  if (moving_ && pressedAt_ && (event.buttons() & Qt::LeftButton)) {
    // Measured afresh from the press, not added up per event, and subtracted in site millimetres:
    // from (100, 200) to (150, 180) gives (50, -20).
    dragOffset_ = siteOf(event.position()) - siteOf(*pressedAt_);
    view_.update();
    return true;
  }
  return false;
}

bool ZoneEditor::mouseRelease(QMouseEvent& event) {
  if (!editing_ || event.button() != Qt::LeftButton) return false;
  // Qt sends press, release, double-click, release. This last release belongs to the double-click
  // and must not count as a click of its own.
  if (releaseOfDoubleClick_) {
    releaseOfDoubleClick_ = false;
    pressedAt_.reset();
    return true;
  }
  if (!pressedAt_) return false;
  const QPointF travel = event.position() - *pressedAt_;
  // A travel of (2, 3) pixels is about 3.6 and still a click; (3, 3) is about 4.2 and a drag.
  const bool click = std::hypot(travel.x(), travel.y()) < kClickSlopPixels;
  pressedAt_.reset();
  if (moving_) {
    moving_ = false;
    // Reset before the move notifies, so a repaint does not add the offset to corners that have
    // already moved. After a mere click the offset is dropped and the zone stays put.
    const QPointF offset = std::exchange(dragOffset_, QPointF());
    if (!click && !selected_.empty()) zones_.move(selected_, offset.x(), offset.y(), frame());
    view_.update();
    return true;
  }
  if (!click) return false;  // the map was dragged
  const QPointF site = siteOf(event.position());
  if (draft_.empty()) selected_.clear();
  draft_.push_back(ZoneCorner{site.x(), site.y()});
  draftPointer_ = site;
  view_.update();
  emit changed();
  return true;
}

bool ZoneEditor::mouseDoubleClick(QMouseEvent& event) {
  if (!editing_ || event.button() != Qt::LeftButton) return false;
  releaseOfDoubleClick_ = true;
  // Clicks at two places and a double-click at a third make a triangle.
  if (!draft_.empty()) {
    // The double-click's first click already put its corner down.
    if (!closeDraft() && tell_) tell_("A zone needs at least three corners.");
    return true;
  }
  const std::string hit = zoneAt(event.position());
  if (!hit.empty()) {
    moving_ = false;
    select(hit);
    askName();
  }
  return true;
}

bool ZoneEditor::keyPress(QKeyEvent& event) {
  if (!editing_) return false;
  switch (event.key()) {
    case Qt::Key_Escape:
      if (draft_.empty()) return false;
      dropDraft();
      emit changed();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (draft_.empty()) return false;
      if (!closeDraft() && tell_) tell_("A zone needs at least three corners.");
      return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      // While drawing, these keys take back the last corner; only without an outline do they
      // delete the selected zone.
      if (!draft_.empty()) {
        draft_.pop_back();
        view_.update();
        return true;
      }
      return deleteSelected();
    case Qt::Key_F2:
      return askName() != nullptr;
    default:
      return false;
  }
}

bool ZoneEditor::contextMenu(QContextMenuEvent& event) {
  if (!editing_) return false;
  const std::string hit = zoneAt(event.pos());
  if (hit.empty()) return false;
  select(hit);
  QMenu menu(&view_);
  menu.addAction(QStringLiteral("rename\u2026"), this, [this] { askName(); });
  QAction* forbidden = menu.addAction(QStringLiteral("forbidden"));
  forbidden->setCheckable(true);
  // Set before toggled is connected, so showing the present state is not taken for an edit.
  forbidden->setChecked(zones_.find(hit) != nullptr && zones_.find(hit)->forbidden);
  forbidden->setToolTip(QStringLiteral("A tag in a forbidden zone raises an alert"));
  connect(forbidden, &QAction::toggled, this,
          [this, hit](bool on) { zones_.setForbidden(hit, on, frame()); });
  menu.addAction(QStringLiteral("delete"), this, [this] { deleteSelected(); });
  // exec() blocks until the menu closes, so the menu can live on the stack. The name dialog
  // outlasts it because its parent is the view.
  menu.exec(event.globalPos());
  return true;
}

}  // namespace velk
