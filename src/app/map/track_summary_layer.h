#pragma once

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "app/devices/device_names.h"
#include "app/map/map_model.h"
#include "app/map/map_overlay.h"
#include "app/playback/track_summary.h"

namespace velk {

class MapView;

// A stretch of the session played back, drawn on the map from the summary "report…" writes:
//  - the heatmap: the report's cells (its size, its grid in the survey's frame, taken into the
//    site frame with the tracks), coloured as the report's heatmap colours them, half see-through
//    so that the floor plan shows;
//  - the spaghetti view: each tag's path as the report's spaghetti diagram draws it, in the tag's
//    colour on the map.
// Both lie under the zones, the trails and the markers.
class TrackSummaryLayer final : public QObject, public MapOverlay {
  Q_OBJECT

 public:
  static constexpr int kHeatAlpha = 150;

  TrackSummaryLayer(MapView& view, const MapModel& model, TrackSummary& summary,
                    QObject* parent = nullptr);

  void setDeviceNames(const DeviceNames* names) { names_ = names; }
  void showHeatmap(bool shown);
  void showSpaghetti(bool shown);
  bool heatmapShown() const { return heat_; }
  bool spaghettiShown() const { return spaghetti_; }

  void paintUnder(QPainter& painter) override;
  // Round what it shows, in the site frame.
  std::optional<MapRect> extent() const override;

  // What the last paint drew (tests): each heatmap cell, by its column and row of the report's
  // grid, with its time and colour (0xRRGGBB); and the number of path points per tag.
  struct DrawnCell {
    std::int64_t column = 0;
    std::int64_t row = 0;
    std::int64_t micros = 0;
    std::uint32_t colour = 0;
  };
  const std::vector<DrawnCell>& drawnCells() const { return drawnCells_; }
  const std::vector<std::pair<std::string, std::size_t>>& drawnPaths() const { return drawnPaths_; }

 private:
  void shownChanged();

  MapView& view_;
  const MapModel& model_;
  TrackSummary& summary_;
  const DeviceNames* names_ = nullptr;
  bool heat_ = false;
  bool spaghetti_ = false;
  std::vector<DrawnCell> drawnCells_;
  std::vector<std::pair<std::string, std::size_t>> drawnPaths_;
};

}  // namespace velk
