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
// The widest track line (the selected tag's) and its antialiasing.
constexpr double kTrackReach = 2.5 / 2 + kPenMargin;

QPen trackPen(const TrailStyle& style) {
  QPen pen(style.track, style.width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
  // A cosmetic pen under the view's transform: the raster engine draws thin lines of many
  // points without stroking them into outlines first.
  pen.setCosmetic(true);
  return pen;
}

QRectF dotAt(const QTransform& toScreen, const TrailPoint& p) {
  const QPointF at = toScreen.map(QPointF(p.x, p.y));
  return {at.x() - kRawSide / 2, at.y() - kRawSide / 2, kRawSide, kRawSide};
}

// Raw positions as small squares filled without antialiasing: thousands of them cost little.
void fillDots(QPainter& painter, const TrailStyle& style, const std::vector<QRectF>& dots) {
  if (dots.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.raw);
  painter.drawRects(dots.data(), static_cast<int>(dots.size()));
}

void setTrackPen(QPainter& painter, const TrailStyle& style, const QTransform& toScreen) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(trackPen(style));
  painter.setBrush(Qt::NoBrush);
  painter.setTransform(toScreen);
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

// Whether the boxes share a point, edges included (a straight piece's box has no width).
bool overlaps(const QRectF& a, const QRectF& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
         b.top() <= a.bottom();
}

// Where trails are dense, a small box meets dozens of pieces: only the runs of their lines that
// come near it are drawn again.
void drawSegmentsWithin(QPainter& painter, const QPainterPath& path, const QRectF& reach) {
  std::vector<QPointF> run;
  auto flush = [&painter, &run] {
    if (run.size() >= 2) painter.drawPolyline(run.data(), static_cast<int>(run.size()));
    run.clear();
  };
  for (int i = 1; i < path.elementCount(); ++i) {
    const QPointF a = path.elementAt(i - 1);
    const QPointF b = path.elementAt(i);
    const QRectF segment(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                         QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    if (!overlaps(segment, reach)) {
      flush();
      continue;
    }
    if (run.empty()) run.push_back(a);
    run.push_back(b);
  }
  flush();
}

QRect around(const QRectF& box, double margin) {
  return box.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

}  // namespace

QRegion TrailLayer::update(const MapModel& model, TrailPaths& paths, const View& view,
                           const std::map<std::string, TrailStyle>& styles,
                           std::int64_t nowMicros) {
  const bool whole = !drawn_ || !(view == view_) || styles != styles_ ||
                     model.trailsGeneration() != generation_ || nowMicros < erasedAtMicros_;
  if (whole) {
    view_ = view;
    styles_ = styles;
    generation_ = model.trailsGeneration();
    erasedAtMicros_ = nowMicros;
    drawn_ = true;
    cut_.clear();
    erasing_.clear();
    // Drawn with the rest.
    paths.takeGrowth();
    paths.takeCuts();
    redrawWhole(model, paths);
    return QRegion(QRect(QPoint(0, 0), view_.size));
  }
  noteCuts(model, paths);
  QRegion changed = drawGrowth(model, paths);
  if (erasing_.empty() && !cut_.empty() && nowMicros - erasedAtMicros_ >= kTailRedrawMicros) {
    for (auto& [id, part] : cut_) erasing_.push_back(part);
    cut_.clear();
    erasedAtMicros_ = nowMicros;
  }
  // A few boxes an update: at 32 tags all of them at once would hold the screen's thread up for
  // longer than a display frame.
  const std::size_t now = std::min(erasing_.size(), kBoxesPerUpdate);
  const std::vector<QRect> boxes(erasing_.end() - static_cast<std::ptrdiff_t>(now), erasing_.end());
  erasing_.resize(erasing_.size() - now);
  for (const QRect& box : boxes) changed += box;
  redrawCut(model, paths, boxes);
  return changed;
}

void TrailLayer::noteCut(const std::string& id, const QRect& box) {
  QRect& noted = cut_[id];
  noted = noted.isNull() ? box : noted.united(box);
}

void TrailLayer::noteCuts(const MapModel& model, TrailPaths& paths) {
  for (const auto& [id, cut] : paths.takeCuts())
    noteCut(id, around(view_.surveyToScreen.mapRect(cut), kTrackReach));
  for (const auto& [id, trail] : model.tags()) {
    const auto found = tags_.find(id);
    if (found == tags_.end()) continue;
    Drawn& drawn = found->second;
    // The model keeps the newest raw.size() of the points it had: the oldest drawn are gone.
    const std::uint64_t fresh = trail.rawAdded - drawn.rawAdded;
    const std::size_t keptOld = trail.raw.size() - static_cast<std::size_t>(std::min<std::uint64_t>(
                                                       fresh, trail.raw.size()));
    while (drawn.dots.size() > keptOld) {
      noteCut(id, around(drawn.dots.front(), 1.0));
      drawn.dots.pop_front();
    }
  }
}

void TrailLayer::drawTrails(QPainter& painter, const MapModel& model, const TrailPaths& paths,
                            const QRect* within) {
  // The pieces' bounds are kept in the survey's frame: the box is taken there, once.
  QRectF reach;
  if (within != nullptr) {
    reach = view_.surveyToScreen.inverted().mapRect(
        QRectF(*within).adjusted(-kTrackReach, -kTrackReach, kTrackReach, kTrackReach));
  }
  const QRectF box = within != nullptr ? QRectF(*within) : QRectF();
  std::vector<QRectF> dots;
  for (const auto& [id, trail] : model.tags()) {
    const auto style = styles_.find(id);
    if (style == styles_.end()) continue;
    dots.clear();
    for (const QRectF& dot : tags_[id].dots) {
      if (within == nullptr || overlaps(dot, box)) dots.push_back(dot);
    }
    fillDots(painter, style->second, dots);
    const std::deque<TrailPaths::Piece>* pieces = paths.piecesOf(id);
    if (pieces == nullptr || trail.track.size() < 2) continue;
    setTrackPen(painter, style->second, view_.surveyToScreen);
    for (const TrailPaths::Piece& piece : *pieces) {
      if (within == nullptr) {
        painter.drawPath(piece.path);
      } else if (overlaps(piece.bounds, reach)) {
        drawSegmentsWithin(painter, piece.path, reach);
      }
    }
    painter.resetTransform();
  }
}

void TrailLayer::redrawWhole(const MapModel& model, const TrailPaths& paths) {
  ++wholeRedraws_;
  const QSize pixels = (QSizeF(view_.size) * view_.pixelRatio).toSize();
  if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  image_.setDevicePixelRatio(view_.pixelRatio);
  image_.fill(Qt::transparent);
  tags_.clear();
  for (const auto& [id, trail] : model.tags()) {
    Drawn& drawn = tags_[id];
    drawn.rawAdded = trail.rawAdded;
    for (const TrailPoint& p : trail.raw) drawn.dots.push_back(dotAt(view_.surveyToScreen, p));
  }
  if (image_.isNull()) return;
  QPainter painter(&image_);
  drawTrails(painter, model, paths, nullptr);
}

void TrailLayer::redrawCut(const MapModel& model, const TrailPaths& paths,
                           const std::vector<QRect>& boxes) {
  if (image_.isNull() || boxes.empty()) return;
  // One small box at a time, under a clip of one rectangle: the raster engine's fast case. Where
  // boxes overlap, the later one erases and draws again what the earlier drew: the same.
  QPainter painter(&image_);
  for (const QRect& part : boxes) {
    painter.setClipRect(part);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(part, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawTrails(painter, model, paths, &part);
  }
}

QRegion TrailLayer::drawGrowth(const MapModel& model, TrailPaths& paths) {
  const std::map<std::string, std::vector<QPointF>> growth = paths.takeGrowth();
  QRegion changed;
  if (image_.isNull()) return changed;
  QPainter painter(&image_);
  std::vector<QRectF> dots;
  for (const auto& [id, trail] : model.tags()) {
    Drawn& drawn = tags_[id];
    const std::size_t added = static_cast<std::size_t>(
        std::min<std::uint64_t>(trail.rawAdded - drawn.rawAdded, trail.raw.size()));
    drawn.rawAdded = trail.rawAdded;
    dots.clear();
    for (std::size_t i = trail.raw.size() - added; i < trail.raw.size(); ++i) {
      dots.push_back(dotAt(view_.surveyToScreen, trail.raw[i]));
      drawn.dots.push_back(dots.back());
      changed += around(dots.back(), 1.0);
    }
    const auto style = styles_.find(id);
    if (style == styles_.end()) continue;
    fillDots(painter, style->second, dots);
    const auto grown = growth.find(id);
    if (grown == growth.end() || trail.track.size() < 2) continue;
    const std::vector<QPointF>& line = grown->second;
    setTrackPen(painter, style->second, view_.surveyToScreen);
    painter.drawPolyline(line.data(), static_cast<int>(line.size()));
    painter.resetTransform();
    changed +=
        boundsOf(view_.surveyToScreen, line, style->second.width / 2 + kPenMargin).toAlignedRect();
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
