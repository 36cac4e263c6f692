#include "app/map/trail_layer.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <chrono>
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

QRectF dotAt(const QTransform& toScreen, const TimedPoint& p) {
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

// Joins `box` to what is noted for the tag `id`.
void unite(std::map<std::string, QRect>& boxes, const std::string& id, const QRect& box) {
  QRect& noted = boxes[id];
  noted = noted.isNull() ? box : noted.united(box);
}

// How many of the trail's raw points came since a picture drew `drawnAdded` of them: the model
// keeps the newest raw.size() of all it had.
std::size_t freshPoints(const TagTrail& trail, std::uint64_t drawnAdded) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(trail.rawAdded - drawnAdded, trail.raw.size()));
}

// Takes the dots of points the model no longer keeps off the front of `dots` (oldest first),
// noting where each was drawn for the tag `id`.
void dropGoneDots(std::deque<QRectF>& dots, const TagTrail& trail, std::uint64_t drawnAdded,
                  std::map<std::string, QRect>& gone, const std::string& id) {
  const std::size_t keptOld = trail.raw.size() - freshPoints(trail, drawnAdded);
  while (dots.size() > keptOld) {
    unite(gone, id, around(dots.front(), 1.0));
    dots.pop_front();
  }
}

}  // namespace

// The time an update may spend on a new picture: it is looked at between pieces, once the least
// number of dots and track points were drawn.
class TrailLayer::Budget {
 public:
  Budget(std::int64_t micros, std::size_t leastItems)
      : start_(std::chrono::steady_clock::now()), micros_(micros), leastItems_(leastItems) {}
  void spend(std::size_t items) { items_ += items; }
  bool spent() const {
    if (unlimited_ || items_ < leastItems_) return false;
    return std::chrono::steady_clock::now() - start_ >= std::chrono::microseconds(micros_);
  }
  void lift() { unlimited_ = true; }

 private:
  std::chrono::steady_clock::time_point start_;
  std::int64_t micros_;
  std::size_t leastItems_;
  std::size_t items_ = 0;
  bool unlimited_ = false;
};

void TrailLayer::setSliceBudget(std::int64_t micros, std::size_t leastItems) {
  sliceMicros_ = std::clamp<std::int64_t>(micros, 0, 3'600'000'000);
  leastItems_ = leastItems;
}

QRegion TrailLayer::update(const MapModel& model, TrailPaths& paths, const View& view,
                           const std::map<std::string, TrailStyle>& styles,
                           std::int64_t nowMicros) {
  Budget budget(sliceMicros_, leastItems_);
  const QRect whole(QPoint(0, 0), view.size);
  QRegion changed;
  // The picture shown is mapped to the view anew.
  if (!(view == target_)) changed = whole;
  target_ = view;
  const std::map<std::string, TrailPaths::Lines> growth = paths.takeGrowth();
  const std::map<std::string, QRectF> cuts = paths.takeCuts();
  const std::uint64_t generation = model.trailsGeneration();
  const std::int64_t steadyMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count();
  // Trails that started again while a picture was under way, or soon after they last did, are
  // drawn at once.
  const bool newTrails =
      next_ ? next_->picture.generation != generation : !drawn_ || shown_.generation != generation;
  const bool atOnce =
      newTrails && (next_ || (restartedAt_ && steadyMicros - *restartedAt_ < kAtOnceMicros));
  if (newTrails) restartedAt_ = steadyMicros;
  if (next_ && (newTrails || next_->picture.pathsBuild != paths.builds())) {
    // What it drew is of other trails or paths: it starts again.
    startRedraw(model, paths, view, styles, atOnce);
  } else if (!next_ && (newTrails || !(view == shown_.view) || styles != shown_.styles ||
                        paths.builds() != shown_.pathsBuild || nowMicros < erasedAtMicros_)) {
    startRedraw(model, paths, view, styles, atOnce);
  } else if (next_) {
    noteInRedraw(model, growth, cuts);
  }
  if (next_) {
    // The picture shown goes on growing while it is shown, if the points are of its trails.
    // (Its raw points only, if the paths were built anew since.)
    if (drawn_ && shown_.generation == generation) {
      static const std::map<std::string, TrailPaths::Lines> kNoLines;
      const bool samePaths = shown_.pathsBuild == paths.builds();
      const QRegion grown = drawGrowth(shown_, model, samePaths ? growth : kNoLines);
      const QTransform toTarget = shownToTarget();
      for (const QRect& part : grown) {
        changed += toTarget.mapRect(QRectF(part)).toAlignedRect().adjusted(-1, -1, 1, 1) & whole;
      }
    }
    ++next_->updates;
    if (next_->atOnce) budget.lift();
    if (!drawOn(model, paths, budget)) return changed;
    lastRedrawUpdates_ = next_->updates;
    spare_ = std::move(shown_.image);
    shown_ = std::move(next_->picture);
    next_.reset();
    drawn_ = true;
    erasedAtMicros_ = nowMicros;
    cut_.clear();
    erasing_.clear();
    return whole;
  }
  noteCuts(model, cuts);
  changed += drawGrowth(shown_, model, growth);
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
  if (!shown_.image.isNull() && !boxes.empty()) {
    QPainter painter(&shown_.image);
    for (const QRect& box : boxes) {
      changed += box;
      redrawIn(painter, shown_, model, paths, box);
    }
  }
  return changed;
}

QTransform TrailLayer::shownToTarget() const {
  if (shown_.view.surveyToScreen == target_.surveyToScreen) return {};
  return shown_.view.surveyToScreen.inverted() * target_.surveyToScreen;
}

void TrailLayer::startRedraw(const MapModel& model, const TrailPaths& paths, const View& view,
                             const std::map<std::string, TrailStyle>& styles, bool atOnce) {
  ++wholeRedraws_;
  QImage image;
  const QSize pixels = (QSizeF(view.size) * view.pixelRatio).toSize();
  // The image of the last picture but one is drawn over again, if it has the size.
  if (next_ && next_->picture.image.size() == pixels) {
    image = std::move(next_->picture.image);
  } else if (spare_.size() == pixels) {
    image = std::move(spare_);
  } else {
    image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  }
  spare_ = QImage();
  image.setDevicePixelRatio(view.pixelRatio);
  image.fill(Qt::transparent);
  next_.emplace();
  Redraw& redraw = *next_;
  redraw.picture.image = std::move(image);
  redraw.picture.view = view;
  redraw.picture.styles = styles;
  redraw.picture.generation = model.trailsGeneration();
  redraw.picture.pathsBuild = paths.builds();
  redraw.atOnce = atOnce;
  if (model.tags().empty()) {
    redraw.tagsDrawn = true;
  } else {
    redraw.tag = model.tags().begin()->first;
  }
}

bool TrailLayer::drawnInRedraw(const std::string& id) const {
  const Redraw& redraw = *next_;
  return redraw.tagsDrawn || id < redraw.tag || (id == redraw.tag && redraw.started);
}

void TrailLayer::noteInRedraw(const MapModel& model,
                              const std::map<std::string, TrailPaths::Lines>& growth,
                              const std::map<std::string, QRectF>& cuts) {
  Redraw& redraw = *next_;
  const QTransform& toScreen = redraw.picture.view.surveyToScreen;
  for (const auto& [id, cut] : cuts) {
    if (drawnInRedraw(id)) unite(redraw.cut, id, around(toScreen.mapRect(cut), kTrackReach));
  }
  for (const auto& [id, lines] : growth) {
    if (!drawnInRedraw(id)) continue;
    for (const auto& line : lines)
      if (!line.empty())
        unite(redraw.grown, id, boundsOf(toScreen, line, kTrackReach).toAlignedRect());
  }
  for (const auto& [id, trail] : model.tags()) {
    if (!drawnInRedraw(id)) continue;
    // A tag that came after its place in the order was drawn is drawn by the repairs.
    Drawn& drawn = redraw.picture.tags[id];
    const std::size_t added = freshPoints(trail, drawn.rawAdded);
    dropGoneDots(drawn.dots, trail, drawn.rawAdded, redraw.cut, id);
    for (std::size_t i = trail.raw.size() - added; i < trail.raw.size(); ++i) {
      drawn.dots.push_back(dotAt(toScreen, trail.raw[i]));
      unite(redraw.grown, id, around(drawn.dots.back(), 1.0));
    }
    drawn.rawAdded = trail.rawAdded;
  }
}

bool TrailLayer::drawOn(const MapModel& model, const TrailPaths& paths, Budget& budget) {
  Redraw& redraw = *next_;
  Picture& picture = redraw.picture;
  if (picture.image.isNull()) return true;
  QPainter painter(&picture.image);
  std::vector<QRectF> dots;
  auto tag = model.tags().lower_bound(redraw.tag);
  while (!redraw.tagsDrawn) {
    if (tag == model.tags().end()) {
      redraw.tagsDrawn = true;
      break;
    }
    if (budget.spent()) return false;
    const auto& [id, trail] = *tag;
    if (id != redraw.tag) {
      redraw.tag = id;
      redraw.started = false;
    }
    const auto style = picture.styles.find(id);
    if (!redraw.started) {
      Drawn& drawn = picture.tags[id];
      drawn = Drawn{trail.rawAdded, {}};
      for (const TimedPoint& p : trail.raw)
        drawn.dots.push_back(dotAt(picture.view.surveyToScreen, p));
      if (style != picture.styles.end()) {
        dots.assign(drawn.dots.begin(), drawn.dots.end());
        fillDots(painter, style->second, dots);
      }
      budget.spend(drawn.dots.size());
      redraw.started = true;
      redraw.drawnEnd = 0;
    }
    const std::deque<TrailPaths::Piece>* pieces = paths.piecesOf(id);
    if (style != picture.styles.end() && pieces != nullptr && trail.track.size() >= 2) {
      setTrackPen(painter, style->second, picture.view.surveyToScreen);
      for (const TrailPaths::Piece& piece : *pieces) {
        if (piece.end <= redraw.drawnEnd) continue;
        // A long track may be left between two pieces, never after its last: a tag finished
        // grows in the repairs only.
        if (budget.spent()) {
          painter.resetTransform();
          return false;
        }
        painter.drawPath(piece.path);
        redraw.drawnEnd = piece.end;
        budget.spend(piece.numbers.size());
      }
      painter.resetTransform();
    }
    ++tag;
    if (tag == model.tags().end()) {
      redraw.tagsDrawn = true;
    } else {
      redraw.tag = tag->first;
      redraw.started = false;
    }
  }
  // Then where tags drawn changed meanwhile, each box erased and drawn again as it is now. A few
  // updates at most: then the rest at once.
  if (++redraw.repairUpdates > 4) budget.lift();
  for (std::map<std::string, QRect>* boxes : {&redraw.grown, &redraw.cut}) {
    while (!boxes->empty()) {
      if (budget.spent()) return false;
      const QRect box = boxes->begin()->second;
      boxes->erase(boxes->begin());
      redrawIn(painter, picture, model, paths, box);
      budget.spend(64);  // a box as much as a few pieces
    }
  }
  return true;
}

void TrailLayer::noteCuts(const MapModel& model, const std::map<std::string, QRectF>& cuts) {
  for (const auto& [id, cut] : cuts)
    unite(cut_, id, around(shown_.view.surveyToScreen.mapRect(cut), kTrackReach));
  for (const auto& [id, trail] : model.tags()) {
    const auto found = shown_.tags.find(id);
    if (found == shown_.tags.end()) continue;
    dropGoneDots(found->second.dots, trail, found->second.rawAdded, cut_, id);
  }
}

void TrailLayer::drawTrails(QPainter& painter, Picture& picture, const MapModel& model,
                            const TrailPaths& paths, const QRect& within) {
  // The pieces' bounds are kept in the survey's frame: the box is taken there, once.
  const QRectF reach = picture.view.surveyToScreen.inverted().mapRect(
      QRectF(within).adjusted(-kTrackReach, -kTrackReach, kTrackReach, kTrackReach));
  const QRectF box(within);
  std::vector<QRectF> dots;
  for (const auto& [id, trail] : model.tags()) {
    const auto style = picture.styles.find(id);
    if (style == picture.styles.end()) continue;
    dots.clear();
    for (const QRectF& dot : picture.tags[id].dots) {
      if (overlaps(dot, box)) dots.push_back(dot);
    }
    fillDots(painter, style->second, dots);
    const std::deque<TrailPaths::Piece>* pieces = paths.piecesOf(id);
    if (pieces == nullptr || trail.track.size() < 2) continue;
    setTrackPen(painter, style->second, picture.view.surveyToScreen);
    for (const TrailPaths::Piece& piece : *pieces) {
      if (overlaps(piece.bounds, reach)) drawSegmentsWithin(painter, piece.path, reach);
    }
    painter.resetTransform();
  }
}

void TrailLayer::redrawIn(QPainter& painter, Picture& picture, const MapModel& model,
                          const TrailPaths& paths, const QRect& box) {
  // One small box at a time, under a clip of one rectangle: the raster engine's fast case. Where
  // boxes overlap, the later one erases and draws again what the earlier drew: the same.
  painter.setClipRect(box);
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.fillRect(box, Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  drawTrails(painter, picture, model, paths, box);
  painter.setClipping(false);
}

QRegion TrailLayer::drawGrowth(Picture& picture, const MapModel& model,
                               const std::map<std::string, TrailPaths::Lines>& growth) {
  QRegion changed;
  if (picture.image.isNull()) return changed;
  QPainter painter(&picture.image);
  std::vector<QRectF> dots;
  const QTransform& toScreen = picture.view.surveyToScreen;
  for (const auto& [id, trail] : model.tags()) {
    Drawn& drawn = picture.tags[id];
    const std::size_t added = freshPoints(trail, drawn.rawAdded);
    drawn.rawAdded = trail.rawAdded;
    dots.clear();
    for (std::size_t i = trail.raw.size() - added; i < trail.raw.size(); ++i) {
      dots.push_back(dotAt(toScreen, trail.raw[i]));
      drawn.dots.push_back(dots.back());
      changed += around(dots.back(), 1.0);
    }
    const auto style = picture.styles.find(id);
    if (style == picture.styles.end()) continue;
    fillDots(painter, style->second, dots);
    const auto grown = growth.find(id);
    if (grown == growth.end() || trail.track.size() < 2) continue;
    setTrackPen(painter, style->second, toScreen);
    for (const std::vector<QPointF>& line : grown->second) {
      painter.drawPolyline(line.data(), static_cast<int>(line.size()));
      changed += boundsOf(toScreen, line, style->second.width / 2 + kPenMargin).toAlignedRect();
    }
    painter.resetTransform();
  }
  return changed;
}

void TrailLayer::draw(QPainter& painter, const QRegion& region) const {
  const QImage& image = shown_.image;
  if (image.isNull()) return;
  if (shown_.view == target_) {
    const qreal ratio = image.devicePixelRatio();
    for (const QRect& part : region) {
      const QRect shown = part.intersected(QRect(QPoint(0, 0), target_.size));
      if (shown.isEmpty()) continue;
      painter.drawImage(QRectF(shown), image,
                        QRectF(shown.x() * ratio, shown.y() * ratio, shown.width() * ratio,
                               shown.height() * ratio));
    }
    return;
  }
  // Drawn for another view: mapped to this one until the new picture is there.
  painter.save();
  painter.setClipRegion(region & QRect(QPoint(0, 0), target_.size),
                        painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  painter.setTransform(shownToTarget(), true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(QPointF(0, 0), image);
  painter.restore();
}

}  // namespace velk
