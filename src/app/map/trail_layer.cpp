#include "app/map/trail_layer.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <vector>

namespace velk {
namespace {

constexpr double kRawSide = 3.0;
// Antialiasing reaches a pixel beyond a line's width.
constexpr double kPenMargin = 2.0;

QPen trackPen(const TrailStyle& style) {
  QPen pen(style.track, style.width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
  // A cosmetic pen under the view's transform: the raster engine draws thin lines of many
  // points without stroking them into outlines first.
  pen.setCosmetic(true);
  return pen;
}

// Raw positions as small squares filled without antialiasing: thousands of them cost little.
QRectF drawRaw(QPainter& painter, const QTransform& toScreen, const TrailStyle& style,
               const std::deque<TrailPoint>& raw, std::size_t from) {
  std::vector<QRectF> dots;
  dots.reserve(raw.size() - from);
  QRectF bounds;
  for (std::size_t i = from; i < raw.size(); ++i) {
    const QPointF at = toScreen.map(QPointF(raw[i].x, raw[i].y));
    dots.emplace_back(at.x() - kRawSide / 2, at.y() - kRawSide / 2, kRawSide, kRawSide);
    bounds = bounds.united(dots.back());
  }
  if (dots.empty()) return {};
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.raw);
  painter.drawRects(dots.data(), static_cast<int>(dots.size()));
  return bounds;
}

// The box around the points on screen, widened by `margin` on every side.
QRectF boundsOf(const QTransform& toScreen, const std::vector<QPointF>& points, double margin) {
  const QPointF first = toScreen.map(points.front());
  double left = first.x(), right = first.x(), top = first.y(), bottom = first.y();
  for (const QPointF& p : points) {
    const QPointF at = toScreen.map(p);
    left = std::min(left, at.x());
    right = std::max(right, at.x());
    top = std::min(top, at.y());
    bottom = std::max(bottom, at.y());
  }
  return QRectF(QPointF(left - margin, top - margin), QPointF(right + margin, bottom + margin));
}

}  // namespace

TrailLayer::Drawn TrailLayer::drawnOf(const TagTrail& trail) {
  return {trail.rawAdded, trail.raw.size(), trail.trackAdded - trail.track.size()};
}

QRegion TrailLayer::update(const MapModel& model, TrailPaths& paths, const View& view,
                           const std::map<std::string, TrailStyle>& styles,
                           std::int64_t nowMicros) {
  // Did a point leave the window since it was drawn?
  for (const auto& [id, trail] : model.tags()) {
    const auto found = tags_.find(id);
    if (found == tags_.end()) continue;
    const Drawn& drawn = found->second;
    const std::uint64_t rawKept = drawn.rawSize + (trail.rawAdded - drawn.rawAdded);
    if (trail.raw.size() < rawKept || trail.trackAdded - trail.track.size() > drawn.trackOldest)
      tailStale_ = true;
  }
  const bool whole =
      !drawn_ || !(view == view_) || styles != styles_ || model.trailsGeneration() != generation_ ||
      (tailStale_ && nowMicros - wholeAtMicros_ >= kTailRedrawMicros) || nowMicros < wholeAtMicros_;
  if (!whole) return drawGrowth(model, paths);
  view_ = view;
  styles_ = styles;
  generation_ = model.trailsGeneration();
  wholeAtMicros_ = nowMicros;
  tailStale_ = false;
  drawn_ = true;
  paths.takeGrowth();  // drawn with the rest
  redrawWhole(model, paths);
  return QRegion(QRect(QPoint(0, 0), view_.size));
}

void TrailLayer::redrawWhole(const MapModel& model, const TrailPaths& paths) {
  ++wholeRedraws_;
  const QSize pixels = (QSizeF(view_.size) * view_.pixelRatio).toSize();
  if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  image_.setDevicePixelRatio(view_.pixelRatio);
  image_.fill(Qt::transparent);
  tags_.clear();
  if (image_.isNull()) return;
  QPainter painter(&image_);
  for (const auto& [id, trail] : model.tags()) {
    tags_[id] = drawnOf(trail);
    const auto style = styles_.find(id);
    if (style == styles_.end()) continue;
    drawRaw(painter, view_.surveyToScreen, style->second, trail.raw, 0);
    const std::deque<TrailPaths::Piece>* pieces = paths.piecesOf(id);
    if (pieces == nullptr || trail.track.size() < 2) continue;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(trackPen(style->second));
    painter.setBrush(Qt::NoBrush);
    painter.setTransform(view_.surveyToScreen);
    for (const TrailPaths::Piece& piece : *pieces) painter.drawPath(piece.path);
    painter.resetTransform();
  }
}

QRegion TrailLayer::drawGrowth(const MapModel& model, TrailPaths& paths) {
  const std::map<std::string, std::vector<QPointF>> growth = paths.takeGrowth();
  QRegion changed;
  if (image_.isNull()) return changed;
  QPainter painter(&image_);
  for (const auto& [id, trail] : model.tags()) {
    Drawn& drawn = tags_[id];
    const auto style = styles_.find(id);
    const std::size_t added = static_cast<std::size_t>(
        std::min<std::uint64_t>(trail.rawAdded - drawn.rawAdded, trail.raw.size()));
    drawn.rawAdded = trail.rawAdded;
    drawn.rawSize += added;  // on the picture since the whole redraw, trimmed or not
    if (style == styles_.end()) continue;
    if (added > 0) {
      const QRectF dots = drawRaw(painter, view_.surveyToScreen, style->second, trail.raw,
                                  trail.raw.size() - added);
      changed += dots.adjusted(-1, -1, 1, 1).toAlignedRect();
    }
    const auto grown = growth.find(id);
    if (grown == growth.end() || trail.track.size() < 2) continue;
    const std::vector<QPointF>& line = grown->second;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(trackPen(style->second));
    painter.setBrush(Qt::NoBrush);
    painter.setTransform(view_.surveyToScreen);
    painter.drawPolyline(line.data(), static_cast<int>(line.size()));
    painter.resetTransform();
    const double margin = style->second.width / 2 + kPenMargin;
    changed += boundsOf(view_.surveyToScreen, line, margin).toAlignedRect();
  }
  return changed;
}

void TrailLayer::draw(QPainter& painter, const QRegion& region) const {
  if (image_.isNull()) return;
  const qreal ratio = image_.devicePixelRatio();
  for (const QRect& part : region) {
    const QRect shown = part.intersected(QRect(QPoint(0, 0), view_.size));
    if (shown.isEmpty()) continue;
    painter.drawImage(QRectF(shown), image_,
                      QRectF(shown.x() * ratio, shown.y() * ratio, shown.width() * ratio,
                             shown.height() * ratio));
  }
}

}  // namespace velk
