#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/devices/device_names.h"
#include "app/map/label_placement.h"
#include "app/map/map_model.h"
#include "app/map/map_overlay.h"
#include "app/map/shown_parts.h"
#include "app/map/trail_layer.h"
#include "app/map/trail_paths.h"

namespace velk {

// The live map: the layout's anchors as triangles, each tag as a dot in its own colour with its
// trail, over the floor plan when there is one, in the site frame with y up. The wheel zooms
// about the pointer, dragging pans, a click on a tag selects it; the keys +, - and f zoom in, out
// and fit. Until the operator zooms or pans the view follows what there is to show (it moves when
// something left it, or what there is fills a small part of it); fit() returns to that.
class MapView final : public QWidget {
  Q_OBJECT

 public:
  // How often fading and the notice's countdown are redrawn without new data.
  static constexpr int kRefreshMs = 250;
  // A moment of the past is framed in this amber, as the look-back banner and status are.
  static constexpr int kPastFrameWidth = 6;
  // The white round a label's letters, so that it reads over trails and zones.
  static constexpr double kHaloWidth = 3.5;
  // How far past its box a label's drawing reaches (its halo, antialiasing), in pixels.
  static constexpr int kLabelReach = 3;
  // Draws `text` centred in `box` in `colour`, over a white halo as wide as kHaloWidth.
  static void drawHaloText(QPainter& painter, const QRectF& box, const QString& text,
                           const QColor& colour);
  static inline const QColor kPastColour{0xFF, 0x8F, 0x00};

  // `clock` gives the session time in microseconds, the time the model's events carry.
  MapView(MapModel& model, std::function<std::int64_t()> clock, QWidget* parent = nullptr);
  ~MapView() override;

  // Shows everything with a margin, the floor plan included, and follows the content again.
  void fit();
  // The rectangle fit() shows: the model's, joined with the floor plan's (site millimetres).
  std::optional<MapRect> fitRect();
  bool followsContent() const { return follows_; }
  // Labels devices with the names the operator gave them, and draws tags in the colours kept
  // with the names (the devices panel's); none: ids and the map's own colours.
  void setDeviceNames(DeviceNames* names);
  // Labels devices with what `labeller` says of their id instead (a watched site: the device's
  // name and its station); none: the names, else the ids.
  void setLabeller(std::function<QString(const std::string& id)> labeller);
  // A text shown over the middle of the map (why it is empty, or that it is old); empty: none.
  void setNotice(const QString& text);
  QString notice() const { return notice_; }
  // Whether the last paint framed the map in amber: it showed a moment of the past.
  bool drewPastFrame() const { return drewPastFrame_; }
  // Draws the overlay with the map and offers it the pointer and the keys first (it must be
  // removed before it goes).
  void addOverlay(MapOverlay* overlay);
  void removeOverlay(MapOverlay* overlay);

  // ---- the view (also for tests) ----
  double pixelsPerMm() const { return scale_; }
  QPointF toScreen(double siteX, double siteY) const;
  QPointF toSite(QPointF screen) const;
  void zoomAt(QPointF screen, double factor);
  // Shows the site point `centre` at the middle at this scale, and stops following the content.
  void showZoom(double pixelsPerMm, QPointF centre);
  QPointF centre() const { return centre_; }
  void panBy(QPointF screenDelta);
  // The length the scale bar shows, in millimetres, and its width in pixels.
  double scaleBarMm() const;
  // "x 1.25 m   y -0.40 m" for the pointer's place; empty while it is outside.
  QString pointerText() const;

  // What the last paint drew as labels (tests): the text and its box.
  struct DrawnLabel {
    QString text;
    QRectF box;
    bool hover = false;  // shown because the pointer is over its marker
    bool anchor = false;
  };
  const std::vector<DrawnLabel>& drawnLabels() const { return labels_; }
  // The tags whose trails the map draws (the model's trail filter).
  std::vector<std::string> tagsWithTrails() const;

  // Brings what a repaint draws over the grid (the trails' picture, the markers, the labels) up
  // to the model and the view, and returns the part of the map that changed. A repaint of part of
  // the map draws what was brought up to date last, so that it joins what is around it; one of
  // the whole brings it up to date first. The display frame's timer repaints what this returns.
  QRegion prepareFrame();

 signals:
  void tagClicked(const QString& tagId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Marker {
    QString label;
    QPointF at;  // screen
    double radius = 0.0;
    bool anchor = false;
    std::string tagId;
    double opacity = 1.0;  // a tag's, at the time the markers were taken
    PlotColour colour;
  };
  void modelChanged();
  QString labelOf(const std::string& id) const;
  PlotColour colourOf(const std::string& id) const;
  // Repaints at most once per display frame, after something changed.
  void scheduleFrame();
  // The trail's look for each tag at `now`.
  std::map<std::string, TrailStyle> trailStyles(std::int64_t now) const;
  std::vector<ShownPart> shownParts() const;
  // The survey's frame (millimetres) to the screen: the site frame, then the view.
  QTransform surveyToScreen() const;
  void showRect(const MapRect& rect);
  // The scale showRect() shows `rect` at.
  double scaleShowing(const MapRect& rect) const;
  // Moves the view, while it follows the content, when the content left it.
  void follow();
  // The rectangle joined with the floor plan's, if there is one.
  std::optional<MapRect> withFloorPlan(std::optional<MapRect> rect);
  std::vector<Marker> markers(std::int64_t now) const;
  const Marker* markerAt(QPointF screen, const std::vector<Marker>& all) const;
  // The floor plan's picture, loaded when its file changed; null when there is none.
  const QImage& floorPlanImage();
  void drawFloorPlan(QPainter& painter);
  void drawGrid(QPainter& painter);
  void drawMarkers(QPainter& painter, const QRegion& region);
  void placeLabelsOf(const std::vector<Marker>& all);
  void drawLabels(QPainter& painter, const QRegion& region);
  void drawScaleBar(QPainter& painter);
  void drawPointer(QPainter& painter);
  void drawNotice(QPainter& painter);
  void drawPastFrame(QPainter& painter);

  MapModel& model_;
  DeviceNames* names_ = nullptr;
  std::function<QString(const std::string& id)> labeller_;
  Observable::ObserverId namesObserver_ = 0;
  std::function<std::int64_t()> clock_;
  Observable::ObserverId observer_ = 0;
  QTimer refresh_;
  QTimer frame_;  // single shot, one display frame
  bool contentChanged_ = false;
  TrailPaths trailPaths_;
  double trackSpacingMm_ = 0.0;  // the paths' (0: every point)
  TrailLayer trailLayer_;
  // What the last prepared frame shows over the trails, and the session time it shows.
  bool prepared_ = false;
  std::int64_t preparedAt_ = 0;
  std::vector<Marker> markers_;
  std::vector<ShownPart> shown_;
  // The labels' places, kept while the markers and the view stay as they were.
  std::vector<LabelRequest> labelRequests_;
  std::vector<std::optional<ScreenBox>> labelPlaces_;
  std::map<QString, double> labelWidths_;

  double scale_ = 0.1;  // pixels per millimetre
  QPointF centre_;      // site millimetres shown at the widget's centre
  bool follows_ = true;
  int fittedGeneration_ = -1;

  std::optional<QPointF> pointer_;
  std::optional<QPointF> dragFrom_;
  bool dragged_ = false;
  QString notice_;
  bool drewPastFrame_ = false;
  QString floorPlanFile_;
  QImage floorPlan_;
  std::vector<DrawnLabel> labels_;
  std::vector<MapOverlay*> overlays_;
};

}  // namespace velk
