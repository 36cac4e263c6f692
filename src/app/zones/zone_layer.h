#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "app/devices/device_names.h"
#include "app/map/map_model.h"
#include "app/map/map_overlay.h"
#include "app/zones/map_zones.h"
#include "app/zones/zone_activity.h"

namespace velk {

class MapView;
class ZoneEditor;

// The zones as the map draws them: each a tinted outline with its name, stronger while a tag is
// inside, red when marked forbidden; the selected one (while editing) with its corners, the
// outline being drawn; and, for a few seconds after each crossing, a label at the tag ("B1 →
// bay 1", "B1 ← bay 1") that fades.
class ZoneLayer final : public QObject, public MapOverlay {
  Q_OBJECT

 public:
  // How long a crossing's label stays on the map.
  static constexpr std::int64_t kCrossingShownMicros = 5'000'000;
  // How far from its tag a crossing's label is looked for a place (in label heights, each way).
  static constexpr int kCrossingSpots = 4;
  static constexpr int kFadeRefreshMs = 250;

  // `clock` gives the session time the crossings are dated in; `editor` may be null.
  ZoneLayer(MapView& view, const MapModel& model, MapZones& zones, ZoneActivity& activity,
            std::function<std::int64_t()> clock, const ZoneEditor* editor,
            QObject* parent = nullptr);
  ~ZoneLayer() override;
  void setDeviceNames(const DeviceNames* names) { names_ = names; }

  void paintUnder(QPainter& painter) override;
  void paintOver(QPainter& painter) override;
  // Round every zone, in the site frame.
  std::optional<MapRect> extent() const override;

  // What the last paint drew as crossing labels (tests).
  const std::vector<QString>& drawnCrossings() const { return drawnCrossings_; }
  // Where they were drawn: clear of each other, of the tags' and anchors' labels and markers.
  const std::vector<QRectF>& drawnCrossingBoxes() const { return drawnCrossingBoxes_; }
  // The zones the last paint drew as occupied (tests).
  const std::vector<std::string>& drawnOccupied() const { return drawnOccupied_; }

 private:
  QString labelOf(const std::string& tagId) const;

  MapView& view_;
  const MapModel& model_;
  MapZones& zones_;
  ZoneActivity& activity_;
  std::function<std::int64_t()> clock_;
  const ZoneEditor* editor_;
  const DeviceNames* names_ = nullptr;
  Observable::ObserverId zonesObserver_ = 0;
  Observable::ObserverId activityObserver_ = 0;
  QTimer fade_;
  std::vector<QString> drawnCrossings_;
  std::vector<QRectF> drawnCrossingBoxes_;
  std::vector<std::string> drawnOccupied_;
};

}  // namespace velk
