#pragma once

#include <optional>

#include "app/map/map_model.h"

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace velk {

// Something drawn on the live map beside its own layers, that may also take the pointer and the
// keys (the zones and their editor). The map asks its overlays first, in the order added: an
// overlay that returns true took the event, and the map does nothing more with it.
class MapOverlay {
 public:
  virtual ~MapOverlay() = default;

  // Over the floor plan and the grid, under the trails and the markers.
  virtual void paintUnder(QPainter& /*painter*/) {}
  // Over the markers and their labels.
  virtual void paintOver(QPainter& /*painter*/) {}

  virtual bool mousePress(QMouseEvent& /*event*/) { return false; }
  virtual bool mouseMove(QMouseEvent& /*event*/) { return false; }
  virtual bool mouseRelease(QMouseEvent& /*event*/) { return false; }
  virtual bool mouseDoubleClick(QMouseEvent& /*event*/) { return false; }
  virtual bool keyPress(QKeyEvent& /*event*/) { return false; }
  virtual bool contextMenu(QContextMenuEvent& /*event*/) { return false; }
  // What it shows, in the site frame: "fit" shows it too. Nothing: it adds nothing to fit.
  virtual std::optional<MapRect> extent() const { return std::nullopt; }
};

}  // namespace velk
