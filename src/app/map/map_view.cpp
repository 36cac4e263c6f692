#include "app/map/map_view.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/map/label_placement.h"
#include "app/map/tag_colour.h"

namespace velk {
namespace {

constexpr double kAnchorRadius = 9.0;
constexpr double kTagRadius = 6.0;
constexpr double kSelectedRingRadius = 11.0;
constexpr double kPickRadius = 12.0;
// A track point closer than this to the last one drawn adds nothing the screen can show: the
// smoothed track bends so gently that the line between kept points strays from the left-out
// ones by far less than a pixel.
constexpr double kTrackSpacingPixels = 3.0;
// A spacing chosen at one scale is kept at another while it is this many pixels there: a new one
// builds every path anew (some 20 ms at 32 tags with a minute's trail), and the view's refits
// change its scale by less.
constexpr double kMinTrackSpacingPixels = 1.5;
constexpr double kMaxTrackSpacingPixels = 4.5;
constexpr double kMinScale = 1e-4;  // pixels per millimetre: about 10 km across the screen
constexpr double kMaxScale = 5.0;   // a millimetre five pixels wide
constexpr double kWheelStep = 1.15;
// One key press zooms as much as three wheel notches.
constexpr double kKeyZoomStep = 1.15 * 1.15 * 1.15;
constexpr double kDragThreshold = 4.0;
// Before anything is known the view shows ten metres across.
constexpr double kEmptyViewMm = 10'000.0;
// While the view follows its content: a tag's marker this near the edge has left it; the view
// then shows what fit() would with this much more room on every side (a fraction of the larger
// side), and also when what fit() shows would fill less than a half of it each way.
constexpr double kFollowEdgePixels = 12.0;
constexpr double kFollowRoomFraction = 0.2;
constexpr double kFollowShrinkFactor = 2.0;
const QColor kAnchorFill(0x37, 0x47, 0x4F);
const QColor kGridLine(0xE3, 0xE8, 0xEC);
const QColor kAxisLine(0xB0, 0xBE, 0xC5);

QColor qColour(const PlotColour& c, double opacity = 1.0) {
  QColor colour(c.red, c.green, c.blue);
  colour.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return colour;
}

// A round length (1, 2 or 5 times a power of ten) near `rough`.
double roundLength(double rough) {
  // For a rough length of 1667 the power is 1000; 1 * 1000 is too short, so the result is 2000.
  // The result is never below the rough length, which must be positive for the logarithm.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10.0 * power;
}

QString metres(double mm) {
  if (mm >= 1000.0) return QStringLiteral("%1 m").arg(mm / 1000.0);
  if (mm >= 10.0) return QStringLiteral("%1 cm").arg(mm / 10.0);
  return QStringLiteral("%1 mm").arg(mm);
}

}  // namespace

MapView::MapView(MapModel& model, std::function<std::int64_t()> clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("mapView"));
  setMouseTracking(true);
  // A click on the map gives it the keys (+, -, f).
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(240, 240);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAttribute(Qt::WA_OpaquePaintEvent);
  observer_ = model_.addObserver([this] { modelChanged(); });
  // Positions arrive thousands of times per second; the map is drawn at most once per display
  // frame after a change, and between changes only while a tag fades or old points go.
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, [this] {
    if (isVisible()) update(prepareFrame());
  });
  connect(&refresh_, &QTimer::timeout, this, [this] {
    const std::int64_t now = clock_();
    const bool dropped = model_.prune(now);
    if (dropped || model_.anyFading(now) || trailLayer_.tailPending()) scheduleFrame();
  });
  refresh_.start(kRefreshMs);
  fit();
}

MapView::~MapView() {
  // The observers capture this view, so they must go before it does. Both the model and the
  // current device names therefore have to outlive the view, or the names be replaced through
  // setDeviceNames first.
  model_.removeObserver(observer_);
  if (names_ != nullptr) names_->removeObserver(namesObserver_);
}

void MapView::setDeviceNames(DeviceNames* names) {
  // The observer id belongs to the old object, so it is removed there before the pointer changes.
  // Passing null goes back to plain ids and the default tag colours.
  if (names_ != nullptr) names_->removeObserver(namesObserver_);
  names_ = names;
  if (names_ != nullptr) namesObserver_ = names_->addObserver([this] { update(); });
  update();
}

void MapView::setLabeller(std::function<QString(const std::string& id)> labeller) {
  labeller_ = std::move(labeller);
  update();
}

QString MapView::labelOf(const std::string& id) const {
  if (labeller_) return labeller_(id);
  return names_ != nullptr ? names_->label(id) : QString::fromStdString(id);
}

PlotColour MapView::colourOf(const std::string& id) const {
  return names_ != nullptr ? names_->colour(id) : tagColour(id);
}

void MapView::modelChanged() {
  if (follows_) follow();
  scheduleFrame();
}

void MapView::follow() {
  const auto content = model_.contentRect();
  if (!content) return;
  // A new survey is shown whole.
  if (model_.layoutGeneration() != fittedGeneration_) return fit();
  // Otherwise the view moves only when something left it (its marker at the edge) or what there
  // is to show would fill a small part of it, and then shows it with room to spare: each move
  // draws the trails anew, and tags walking about the margin would move it again and again.
  const QPointF low = toSite(QPointF(kFollowEdgePixels, height() - kFollowEdgePixels));
  const QPointF high = toSite(QPointF(width() - kFollowEdgePixels, kFollowEdgePixels));
  const bool left = content->left < low.x() || content->right > high.x() ||
                    content->bottom < low.y() || content->top > high.y();
  const auto rect = withFloorPlan(MapModel::withFitMargin(*content));
  if (!rect || (!left && scaleShowing(*rect) <= kFollowShrinkFactor * scale_)) return;
  const double room = kFollowRoomFraction * std::max(rect->width(), rect->height());
  showRect(MapRect{rect->left - room, rect->bottom - room, rect->right + room, rect->top + room});
  update();
}

void MapView::scheduleFrame() {
  // A frame is already on its way and will draw the newest state. Restarting the timer on each
  // change could postpone the repaint for as long as changes keep coming.
  if (frame_.isActive()) return;
  double hertz = 60.0;
  if (const QScreen* shown = screen(); shown != nullptr && shown->refreshRate() >= 1.0)
    hertz = shown->refreshRate();
  // At 60 Hz this is 1000 / 60, rounded to 17 ms. The minimum of 1 keeps very fast displays from
  // getting a zero interval.
  frame_.start(std::max(1, static_cast<int>(std::lround(1000.0 / hertz))));
}

QTransform MapView::surveyToScreen() const {
  // The site frame and the view are both affine: three points fix their product.
  auto screenOf = [this](double x, double y) {
    const Point2 site = model_.toSite(x, y);
    return toScreen(site.x, site.y);
  };
  const QPointF origin = screenOf(0, 0);
  const QPointF alongX = screenOf(1, 0) - origin;
  const QPointF alongY = screenOf(0, 1) - origin;
  return QTransform(alongX.x(), alongX.y(), alongY.x(), alongY.y(), origin.x(), origin.y());
}

std::optional<MapRect> MapView::fitRect() {
  // The content with what the overlays show (the zones), its margin, and the floor plan.
  std::optional<MapRect> content = model_.contentRect();
  for (const MapOverlay* overlay : overlays_) {
    const std::optional<MapRect> more = overlay->extent();
    if (!more) continue;
    content =
        content
            ? MapRect{std::min(content->left, more->left), std::min(content->bottom, more->bottom),
                      std::max(content->right, more->right), std::max(content->top, more->top)}
            : *more;
  }
  return withFloorPlan(content ? std::optional<MapRect>(MapModel::withFitMargin(*content))
                               : std::nullopt);
}

std::optional<MapRect> MapView::withFloorPlan(std::optional<MapRect> rect) {
  const auto& plan = model_.siteSettings().floorPlan;
  const QImage& image = floorPlanImage();
  if (!plan || image.isNull() || !(plan->mmPerPixel > 0)) return rect;
  // Image pixel (u, v), y down, lies at site ((u - originX), (originY - v)) * mmPerPixel.
  const MapRect picture{
      -plan->originX * plan->mmPerPixel, (plan->originY - image.height()) * plan->mmPerPixel,
      (image.width() - plan->originX) * plan->mmPerPixel, plan->originY * plan->mmPerPixel};
  if (!rect) return picture;
  return MapRect{std::min(rect->left, picture.left), std::min(rect->bottom, picture.bottom),
                 std::max(rect->right, picture.right), std::max(rect->top, picture.top)};
}

void MapView::fit() {
  follows_ = true;
  // Remembered so that modelChanged refits for a later layout, but not again for this one.
  fittedGeneration_ = model_.layoutGeneration();
  const auto rect = fitRect();
  const double half = kEmptyViewMm / 2;
  showRect(rect.value_or(MapRect{-half, -half, half, half}));
  update();
}

double MapView::scaleShowing(const MapRect& rect) const {
  const double w = std::max(rect.width(), 1.0);
  const double h = std::max(rect.height(), 1.0);
  return std::clamp(std::min(width() / w, height() / h), kMinScale, kMaxScale);
}

void MapView::showRect(const MapRect& rect) {
  scale_ = scaleShowing(rect);
  centre_ = QPointF((rect.left + rect.right) / 2, (rect.bottom + rect.top) / 2);
}

void MapView::addOverlay(MapOverlay* overlay) {
  if (overlay != nullptr &&
      std::find(overlays_.begin(), overlays_.end(), overlay) == overlays_.end())
    overlays_.push_back(overlay);
  update();
}

void MapView::removeOverlay(MapOverlay* overlay) {
  std::erase(overlays_, overlay);
  update();
}

void MapView::setNotice(const QString& text) {
  if (text == notice_) return;
  notice_ = text;
  update();
}

// The view's centre lies in the middle of the widget, and y is subtracted because it grows upwards
// on site but downwards on screen.
QPointF MapView::toScreen(double siteX, double siteY) const {
  return {width() / 2.0 + (siteX - centre_.x()) * scale_,
          height() / 2.0 - (siteY - centre_.y()) * scale_};
}

// The exact inverse of toScreen. It divides by scale_, which the setters here keep at kMinScale or
// above.
QPointF MapView::toSite(QPointF screen) const {
  return {centre_.x() + (screen.x() - width() / 2.0) / scale_,
          centre_.y() - (screen.y() - height() / 2.0) / scale_};
}

void MapView::zoomAt(QPointF screen, double factor) {
  if (!std::isfinite(factor) || factor <= 0) return;
  // Taken with the old scale, before the next line changes it. In a widget 800 wide, centred on 0
  // at 0.1 pixels per mm, a pointer at x 600 is over 2000 mm. Doubling the scale moves the centre
  // to 2000 - 200 / 0.2 = 1000, and 2000 mm is again drawn at 600.
  const QPointF fixed = toSite(screen);
  scale_ = std::clamp(scale_ * factor, kMinScale, kMaxScale);
  // Keep the site point under the pointer where it was on screen.
  centre_ = QPointF(fixed.x() - (screen.x() - width() / 2.0) / scale_,
                    fixed.y() + (screen.y() - height() / 2.0) / scale_);
  follows_ = false;
  update();
}

void MapView::showZoom(double pixelsPerMm, QPointF centre) {
  // A value that is not finite would get through the clamp or the centre into every later
  // conversion, so the whole request is refused and the view stays.
  if (!std::isfinite(pixelsPerMm) || pixelsPerMm <= 0 || !std::isfinite(centre.x()) ||
      !std::isfinite(centre.y())) {
    return;
  }
  scale_ = std::clamp(pixelsPerMm, kMinScale, kMaxScale);
  centre_ = centre;
  follows_ = false;
  update();
}

void MapView::panBy(QPointF screenDelta) {
  // The content follows the pointer, so the centre moves the other way: at 0.1 pixels per mm, 50
  // pixels to the right take 500 mm off its x. The y sign is turned once more because screen y
  // points down.
  centre_ -= QPointF(screenDelta.x() / scale_, -screenDelta.y() / scale_);
  follows_ = false;
  update();
}

double MapView::scaleBarMm() const {
  // About a hundred pixels, at a round length.
  return roundLength(100.0 / scale_);
}

QString MapView::pointerText() const {
  if (!pointer_) return {};
  const QPointF site = toSite(*pointer_);
  return QStringLiteral("x %1 m   y %2 m")
      .arg(site.x() / 1000.0, 0, 'f', 2)
      .arg(site.y() / 1000.0, 0, 'f', 2);
}

std::vector<MapView::Marker> MapView::markers(std::int64_t now) const {
  std::vector<Marker> all;
  // Label order is importance: the selected tag, then the anchors, then the other tags.
  const std::string& selected = model_.selectedTag();
  auto addTag = [&](const std::string& id) {
    const auto p = model_.latestPosition(id);
    if (!p) return;
    const auto site = model_.toSite(p->x, p->y);
    all.push_back({labelOf(id), toScreen(site.x, site.y),
                   id == selected ? kSelectedRingRadius : kTagRadius, false, id,
                   model_.opacity(id, now), colourOf(id)});
  };
  if (!selected.empty()) addTag(selected);
  for (const auto& anchor : model_.layout()) {
    const auto site = model_.toSite(anchor.x, anchor.y);
    all.push_back({labelOf(anchor.id), toScreen(site.x, site.y), kAnchorRadius, true, {}, 1.0, {}});
  }
  for (const auto& [id, trail] : model_.tags()) {
    if (id != selected) addTag(id);
  }
  return all;
}

// The result points into the given list and is valid only as long as that list is. A marker
// exactly kPickRadius away still counts, and of two at the same distance the later one wins.
const MapView::Marker* MapView::markerAt(QPointF screen, const std::vector<Marker>& all) const {
  const Marker* nearest = nullptr;
  double best = kPickRadius;
  for (const Marker& marker : all) {
    const double d = std::hypot(marker.at.x() - screen.x(), marker.at.y() - screen.y());
    if (d <= best) {
      best = d;
      nearest = &marker;
    }
  }
  return nearest;
}

void MapView::paintEvent(QPaintEvent* event) {
  const QRegion& region = event->region();
  // A repaint of the whole map may show the model as it is now; one of a part shows the frame
  // prepared last, which the parts around it show.
  if (!prepared_ || QRegion(rect()).subtracted(region).isEmpty()) prepareFrame();
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  drawFloorPlan(painter);
  drawGrid(painter);
  for (MapOverlay* overlay : overlays_) overlay->paintUnder(painter);
  trailLayer_.draw(painter, region);
  painter.setRenderHint(QPainter::Antialiasing);
  drawMarkers(painter, region);
  drawLabels(painter, region);
  for (MapOverlay* overlay : overlays_) overlay->paintOver(painter);
  drawScaleBar(painter);
  drawPointer(painter);
  drawNotice(painter);
  drawPastFrame(painter);
}

void MapView::drawPastFrame(QPainter& painter) {
  // The map of a moment past must not pass for the live one.
  drewPastFrame_ = model_.liveFeedHeld();
  if (!drewPastFrame_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(kPastColour, kPastFrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  const int half = kPastFrameWidth / 2;
  painter.drawRect(rect().adjusted(half, half, -half - 1, -half - 1));
  painter.restore();
}

QRegion MapView::prepareFrame() {
  const std::int64_t now = clock_();
  const QTransform toScreen = surveyToScreen();
  // About one point per pixel: the screen shows no more of a track.
  const double pixelsPerMm = std::sqrt(std::abs(toScreen.determinant()));
  const double shownPixels = trackSpacingMm_ * pixelsPerMm;
  if (!(shownPixels >= kMinTrackSpacingPixels && shownPixels <= kMaxTrackSpacingPixels)) {
    const double spacing = pixelsPerMm > 0 ? kTrackSpacingPixels / pixelsPerMm : 0.0;
    trackSpacingMm_ = std::isfinite(spacing) ? spacing : 0.0;
  }
  trailPaths_.sync(model_, trackSpacingMm_);
  QRegion changed = trailLayer_.update(model_, trailPaths_, {size(), devicePixelRatioF(), toScreen},
                                       trailStyles(now), now);
  markers_ = markers(now);
  placeLabelsOf(markers_);
  std::vector<ShownPart> shown = shownParts();
  changed += changedParts(std::move(shown_), shown);
  shown_ = std::move(shown);
  prepared_ = true;
  preparedAt_ = now;
  // A new picture of the trails is drawn over the next display frames.
  if (trailLayer_.redrawing()) scheduleFrame();
  return changed;
}

std::map<std::string, TrailStyle> MapView::trailStyles(std::int64_t now) const {
  std::map<std::string, TrailStyle> styles;
  for (const auto& [id, trail] : model_.tags()) {
    // A tag whose trail is filtered out keeps its marker only.
    if (!model_.showsTrailOf(id)) continue;
    const double opacity = model_.opacity(id, now);
    const PlotColour colour = colourOf(id);
    // Raw positions: faint points, the scatter the smoothing works from; the smoothed track a
    // line, the selected one a little wider.
    styles.emplace(id, TrailStyle{qColour(colour, 0.28 * opacity), qColour(colour, 0.7 * opacity),
                                  id == model_.selectedTag() ? 2.5 : 1.0});
  }
  return styles;
}

std::vector<std::string> MapView::tagsWithTrails() const {
  std::vector<std::string> ids;
  for (const auto& [id, style] : trailStyles(clock_())) ids.push_back(id);
  return ids;
}

std::vector<ShownPart> MapView::shownParts() const {
  std::vector<ShownPart> parts;
  parts.reserve(markers_.size() + labels_.size());
  for (const Marker& marker : markers_) {
    // The selected tag's ring is the widest thing a marker draws; antialiasing adds a pixel.
    const double reach = (marker.anchor ? marker.radius : kSelectedRingRadius) + 3.0;
    const QRectF box(marker.at - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
    const bool selected = !marker.anchor && marker.tagId == model_.selectedTag();
    parts.push_back({box.toAlignedRect(),
                     marker.anchor ? QStringLiteral("anchor")
                                   : QString::fromStdString(marker.tagId) +
                                         (selected ? QStringLiteral(" selected") : QString()),
                     marker.anchor ? 0 : qColour(marker.colour, marker.opacity).rgba()});
  }
  for (const DrawnLabel& label : labels_) {
    parts.push_back(
        {label.box.toAlignedRect().adjusted(-kLabelReach, -kLabelReach, kLabelReach, kLabelReach),
         label.text, label.hover ? 1u : (label.anchor ? 2u : 3u)});
  }
  return parts;
}

const QImage& MapView::floorPlanImage() {
  const auto& plan = model_.siteSettings().floorPlan;
  const QString file = plan ? QString::fromStdString(plan->imageFile) : QString();
  // The file is read only when its name changes, not on every repaint. A file that fails to load
  // leaves a null image, which callers check for, and is not tried again under the same name.
  if (file != floorPlanFile_) {
    floorPlanFile_ = file;
    floorPlan_ = file.isEmpty() ? QImage() : QImage(file);
  }
  return floorPlan_;
}

void MapView::drawFloorPlan(QPainter& painter) {
  const auto& plan = model_.siteSettings().floorPlan;
  if (!plan) return;
  if (floorPlanImage().isNull() || plan->mmPerPixel <= 0) return;
  // Image pixel (u, v), y down, lies at site ((u - originX), (originY - v)) * mmPerPixel.
  const QPointF topLeft =
      toScreen(-plan->originX * plan->mmPerPixel, plan->originY * plan->mmPerPixel);
  // The size of one image pixel on screen: 10 mm per pixel at a scale of 0.06 gives 0.6.
  const double side = plan->mmPerPixel * scale_;
  painter.save();
  painter.setOpacity(0.6);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(topLeft, QSizeF(floorPlan_.width() * side, floorPlan_.height() * side)),
                    floorPlan_);
  painter.restore();
}

void MapView::drawGrid(QPainter& painter) {
  // The grid shares its step with the scale bar, so one bar is one square. As the step spans at
  // least about a hundred pixels, the number of lines stays small at any zoom.
  const double step = scaleBarMm();
  const QPointF low = toSite(QPointF(0, height()));
  const QPointF high = toSite(QPointF(width(), 0));
  painter.save();
  // Starts at the first multiple of the step inside the view: from -6667 with a step of 2000,
  // ceil(-3.33) is -3, so the first line is at -6000.
  for (double x = std::ceil(low.x() / step) * step; x <= high.x(); x += step) {
    // Adding up steps may miss zero by a rounding error, so the line within half a step of it is
    // taken as the axis.
    painter.setPen(QPen(std::abs(x) < step / 2 ? kAxisLine : kGridLine, 1));
    const double sx = toScreen(x, 0).x();
    painter.drawLine(QPointF(sx, 0), QPointF(sx, height()));
  }
  for (double y = std::ceil(low.y() / step) * step; y <= high.y(); y += step) {
    painter.setPen(QPen(std::abs(y) < step / 2 ? kAxisLine : kGridLine, 1));
    const double sy = toScreen(0, y).y();
    painter.drawLine(QPointF(0, sy), QPointF(width(), sy));
  }
  painter.restore();
}

void MapView::drawMarkers(QPainter& painter, const QRegion& region) {
  painter.save();
  for (std::size_t i = 0; i < markers_.size(); ++i) {
    const Marker& marker = markers_[i];
    if (i < shown_.size() && !region.intersects(shown_[i].box)) continue;
    if (marker.anchor) {
      const QPointF c = marker.at;
      const double r = marker.radius;
      const QPointF triangle[] = {QPointF(c.x(), c.y() - r),
                                  QPointF(c.x() + r * 0.9, c.y() + r * 0.6),
                                  QPointF(c.x() - r * 0.9, c.y() + r * 0.6)};
      painter.setPen(QPen(Qt::white, 1.5));
      painter.setBrush(kAnchorFill);
      painter.drawPolygon(triangle, 3);
      continue;
    }
    const double opacity = marker.opacity;
    const PlotColour& colour = marker.colour;
    if (marker.tagId == model_.selectedTag()) {
      painter.setPen(QPen(qColour(colour, opacity), 2.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(marker.at, kSelectedRingRadius, kSelectedRingRadius);
    }
    painter.setPen(QPen(QColor(255, 255, 255, static_cast<int>(255 * opacity)), 1.5));
    painter.setBrush(qColour(colour, opacity));
    painter.drawEllipse(marker.at, kTagRadius, kTagRadius);
  }
  painter.restore();
}

void MapView::placeLabelsOf(const std::vector<Marker>& all) {
  labels_.clear();
  const QFontMetricsF metrics(font());
  std::vector<LabelRequest> requests;
  requests.reserve(all.size() + 1);
  for (const Marker& marker : all) {
    auto known = labelWidths_.find(marker.label);
    if (known == labelWidths_.end())
      known = labelWidths_.emplace(marker.label, metrics.boundingRect(marker.label).width()).first;
    requests.push_back(
        {marker.at.x(), marker.at.y(), marker.radius, known->second + 6, metrics.height() + 2});
  }
  // The places are worked out again only when a marker moved or the view changed; the bounds
  // ride along as a last request.
  requests.push_back({0, 0, 0, double(width()), double(height())});
  if (requests != labelRequests_) {
    labelRequests_ = requests;
    requests.pop_back();
    labelPlaces_ = placeLabels(requests, {0, 0, double(width()), double(height())});
  } else {
    requests.pop_back();
  }
  const auto& placed = labelPlaces_;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!placed[i]) continue;
    const QRectF box(placed[i]->x, placed[i]->y, placed[i]->width, placed[i]->height);
    labels_.push_back({all[i].label, box, false, all[i].anchor});
  }
  // A marker whose label found no room shows it while the pointer is over it.
  const Marker* hovered = pointer_ ? markerAt(*pointer_, all) : nullptr;
  if (hovered != nullptr && !placed[static_cast<std::size_t>(hovered - all.data())]) {
    const LabelRequest& r = requests[static_cast<std::size_t>(hovered - all.data())];
    const QRectF box(r.markerX + r.markerRadius + 3, r.markerY - r.height / 2, r.width, r.height);
    labels_.push_back({hovered->label, box, true, hovered->anchor});
  }
}

void MapView::drawLabels(QPainter& painter, const QRegion& region) {
  painter.save();
  for (const DrawnLabel& label : labels_) {
    if (!region.intersects(label.box.toAlignedRect().adjusted(-kLabelReach, -kLabelReach,
                                                              kLabelReach, kLabelReach)))
      continue;
    if (label.hover) {
      painter.setPen(QColor(0xB0, 0xBE, 0xC5));
      painter.setBrush(QColor(255, 255, 255, 235));
      painter.drawRoundedRect(label.box, 3, 3);
      painter.setPen(QColor(0x26, 0x32, 0x38));
      painter.drawText(label.box, Qt::AlignCenter, label.text);
    } else {
      // Over a busy scene (trails, zones, a floor plan) the text keeps a white halo.
      drawHaloText(painter, label.box, label.text,
                   label.anchor ? kAnchorFill : QColor(0x26, 0x32, 0x38));
    }
  }
  painter.restore();
}

void MapView::drawHaloText(QPainter& painter, const QRectF& box, const QString& text,
                           const QColor& colour) {
  // The letters drawn in white a pixel or two around first: text as the map draws it anyway, so
  // a part of the map painted again matches the whole.
  painter.setPen(Qt::white);
  const double r = kHaloWidth / 2.0;
  for (const QPointF offset :
       {QPointF(-r, 0), QPointF(r, 0), QPointF(0, -r), QPointF(0, r), QPointF(-r / 1.4, -r / 1.4),
        QPointF(r / 1.4, -r / 1.4), QPointF(-r / 1.4, r / 1.4), QPointF(r / 1.4, r / 1.4)})
    painter.drawText(box.translated(offset), Qt::AlignCenter, text);
  painter.setPen(colour);
  painter.drawText(box, Qt::AlignCenter, text);
}

void MapView::drawScaleBar(QPainter& painter) {
  const double length = scaleBarMm();
  const double pixels = length * scale_;
  const QPointF start(16, height() - 18);
  const QPointF end = start + QPointF(pixels, 0);
  painter.save();
  painter.setPen(QPen(QColor(0x26, 0x32, 0x38), 2));
  painter.drawLine(start, end);
  painter.drawLine(start, start - QPointF(0, 6));
  painter.drawLine(end, end - QPointF(0, 6));
  // The text box ends 8 pixels above the bar, clear of the end ticks, which are 6 high.
  painter.drawText(QRectF(start.x(), start.y() - 24, std::max(pixels, 60.0), 16),
                   Qt::AlignLeft | Qt::AlignBottom, metres(length));
  painter.restore();
}

void MapView::drawPointer(QPainter& painter) {
  const QString text = pointerText();
  if (text.isEmpty()) return;
  const QFontMetricsF metrics(font());
  const double w = metrics.horizontalAdvance(text) + 12;
  const QRectF box(width() - w - 10, height() - metrics.height() - 14, w, metrics.height() + 6);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 220));
  painter.drawRoundedRect(box, 3, 3);
  painter.setPen(QColor(0x37, 0x47, 0x4F));
  painter.drawText(box, Qt::AlignCenter, text);
  painter.restore();
}

void MapView::drawNotice(QPainter& painter) {
  if (notice_.isEmpty()) return;
  painter.save();
  QFont font = painter.font();
  font.setPointSizeF(font.pointSizeF() * 1.2);
  painter.setFont(font);
  const double maxWidth = std::min(560.0, width() - 40.0);
  // Measured with the enlarged font and the same flags as the final drawing, so that the lines
  // break alike. The box is then widened by the padding.
  const QRectF text = painter.fontMetrics().boundingRect(
      QRect(0, 0, static_cast<int>(maxWidth), 10000), Qt::AlignCenter | Qt::TextWordWrap, notice_);
  QRectF box = text.adjusted(-18, -14, 18, 14);
  // A map that has a layout keeps its middle free: the notice goes to the top.
  const bool top = model_.hasLayout();
  box.moveCenter(QPointF(width() / 2.0, top ? box.height() / 2 + 12 : height() / 2.0));
  painter.setPen(QColor(0xCF, 0xD8, 0xDC));
  painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 235));
  painter.drawRoundedRect(box, 6, 6);
  painter.setPen(QColor(0x37, 0x47, 0x4F));
  painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, notice_);
  painter.restore();
}

void MapView::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 per wheel notch: two notches give 1.15 squared, about 1.32, and devices with
  // finer steps give fractions. Because the factor is a power, turning back by the same amount
  // undoes the zoom, unless a scale limit was reached.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) zoomAt(event->position(), std::pow(kWheelStep, steps));
  event->accept();
}

void MapView::keyPressEvent(QKeyEvent* event) {
  for (MapOverlay* overlay : overlays_) {
    if (overlay->keyPress(*event)) return event->accept();
  }
  const QPointF middle(width() / 2.0, height() / 2.0);
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // + without shift on most layouts
      zoomAt(middle, kKeyZoomStep);
      break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      zoomAt(middle, 1.0 / kKeyZoomStep);
      break;
    case Qt::Key_F:
      fit();
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event) {
  for (MapOverlay* overlay : overlays_) {
    if (overlay->mousePress(*event)) return;
  }
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragFrom_ = event->position();
  dragged_ = false;
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  for (MapOverlay* overlay : overlays_) {
    if (overlay->mouseMove(*event)) return update();
  }
  if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
    const QPointF delta = event->position() - *dragFrom_;
    if (dragged_ || std::hypot(delta.x(), delta.y()) >= kDragThreshold) {
      dragged_ = true;
      panBy(delta);
      dragFrom_ = event->position();
      setCursor(Qt::ClosedHandCursor);
    }
  }
  update();
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
  for (MapOverlay* overlay : overlays_) {
    if (overlay->mouseRelease(*event)) {
      dragFrom_.reset();
      dragged_ = false;
      return;
    }
  }
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (!dragged_) {
    const auto all = markers(clock_());
    const Marker* hit = markerAt(event->position(), all);
    if (hit != nullptr && !hit->anchor) {
      model_.select(hit->tagId);
      emit tagClicked(QString::fromStdString(hit->tagId));
    }
  }
  dragFrom_.reset();
  dragged_ = false;
  unsetCursor();
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event) {
  for (MapOverlay* overlay : overlays_) {
    if (overlay->mouseDoubleClick(*event)) return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void MapView::contextMenuEvent(QContextMenuEvent* event) {
  for (MapOverlay* overlay : overlays_) {
    if (overlay->contextMenu(*event)) return;
  }
  QWidget::contextMenuEvent(event);
}

void MapView::leaveEvent(QEvent* event) {
  // Takes away the coordinate readout and any hover label, which both depend on the pointer.
  pointer_.reset();
  update();
  QWidget::leaveEvent(event);
}

void MapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A view the user has moved keeps its scale and centre, so a resize just shows more or less
  // around the same middle.
  if (follows_) fit();
}

}  // namespace velk
