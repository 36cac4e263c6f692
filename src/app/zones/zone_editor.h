#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/map/map_model.h"
#include "app/map/map_overlay.h"
#include "app/zones/map_zones.h"

class QDialog;

namespace velk {

class MapView;

// The operator's hand on the zones, while editing is on: a click on the map adds a corner, a
// double-click (or Enter) closes the outline into a new zone, Escape drops it. A zone is
// selected by a click, moved by dragging it, renamed by a double-click, F2 or its menu, and
// deleted by Delete or its menu, which also marks it forbidden. Off, it takes nothing and the map
// behaves as ever. Edits are made in the site frame, on the map's zones.
class ZoneEditor final : public QObject, public MapOverlay {
  Q_OBJECT

 public:
  // `tell` says a problem to the operator (a name taken).
  ZoneEditor(MapView& view, const MapModel& model, MapZones& zones,
             std::function<void(const std::string&)> tell, QObject* parent = nullptr);

  void setEditing(bool editing);
  bool editing() const { return editing_; }

  // The outline being drawn, in site millimetres; empty when none.
  const std::vector<ZoneCorner>& draft() const { return draft_; }
  // Where the pointer is while drawing (for the outline's last side), in site millimetres.
  std::optional<QPointF> draftPointer() const { return draftPointer_; }
  const std::string& selected() const { return selected_; }
  void select(const std::string& zone);
  // How far the selected zone is being dragged, in site millimetres (shown, not yet moved).
  QPointF dragOffset() const { return dragOffset_; }

  // Closes the outline into a new zone, selected; false when it has fewer than three corners.
  bool closeDraft();
  void dropDraft();
  // Renames or deletes the selected zone.
  bool renameSelected(const QString& name);
  bool deleteSelected();
  // Asks for the selected zone's new name (the dialog deletes itself when closed).
  QDialog* askName();

  // The zone under a screen point, topmost first; empty: none.
  std::string zoneAt(QPointF screen) const;

  // ---- MapOverlay ----
  bool mousePress(QMouseEvent& event) override;
  bool mouseMove(QMouseEvent& event) override;
  bool mouseRelease(QMouseEvent& event) override;
  bool mouseDoubleClick(QMouseEvent& event) override;
  bool keyPress(QKeyEvent& event) override;
  bool contextMenu(QContextMenuEvent& event) override;

 signals:
  void changed();

 private:
  SiteFrame frame() const { return model_.siteSettings().frame; }
  QPointF siteOf(QPointF screen) const;

  MapView& view_;
  const MapModel& model_;
  MapZones& zones_;
  std::function<void(const std::string&)> tell_;
  bool editing_ = false;
  std::vector<ZoneCorner> draft_;
  std::optional<QPointF> draftPointer_;
  std::string selected_;
  // A press: where, and whether it grabbed the selected zone to move it.
  std::optional<QPointF> pressedAt_;
  bool moving_ = false;
  QPointF dragOffset_;
  bool releaseOfDoubleClick_ = false;
};

}  // namespace velk
