/*
 * Paints the zones, the outline being drawn and the fading crossing labels. It keeps no zone state
 * of its own: each paint reads the zones, activity, editor and model afresh, and the observers
 * merely ask for a repaint. paintUnder draws the zones and paintOver the outline and labels, each
 * first emptying its record of what was drawn. Shapes are laid out in the site frame and go
 * through the view's toScreen last, while pen widths, handles and label boxes are in screen
 * pixels.
 */
#include "app/zones/zone_layer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

#include "app/map/map_view.h"
#include "app/zones/zone_editor.h"

namespace velk {
namespace {

const QColor kZoneColour(0x1E, 0x88, 0xE5);
const QColor kForbiddenColour(0xE5, 0x39, 0x35);
const QColor kDraftColour(0x8E, 0x24, 0xAA);
const QColor kLabelText(0x26, 0x32, 0x38);

QColor withAlpha(QColor colour, int alpha) {
  colour.setAlpha(std::clamp(alpha, 0, 255));
  return colour;
}

}  // namespace

ZoneLayer::ZoneLayer(MapView& view, const MapModel& model, MapZones& zones, ZoneActivity& activity,
                     std::function<std::int64_t()> clock, const ZoneEditor* editor, QObject* parent)
    : QObject(parent),
      view_(view),
      model_(model),
      zones_(zones),
      activity_(activity),
      clock_(std::move(clock)),
      editor_(editor) {
  zonesObserver_ = zones_.addObserver([this] { view_.update(); });
  activityObserver_ = activity_.addObserver([this] {
    view_.update();
    // Started only when idle: start() on a running timer begins its interval anew, so crossings
    // closer together than 250 ms would keep it from firing.
    if (!fade_.isActive()) fade_.start(kFadeRefreshMs);
  });
  connect(&fade_, &QTimer::timeout, this, [this] {
    view_.update();
    // Nothing left to fade: the timer rests until the next crossing.
    const auto& events = activity_.events();
    // Events are kept newest last, so the last one decides for all. With the clock at 12 s and
    // that crossing at 6.5 s, its age of 5.5 s stops the timer; the update just requested wipes
    // its label.
    if (events.empty() || clock_() - events.back().timeMicros > kCrossingShownMicros) fade_.stop();
  });
}

// Both callbacks capture this, so they must be gone before the layer is. The zones and the
// activity are held by reference and have to outlive it.
ZoneLayer::~ZoneLayer() {
  zones_.removeObserver(zonesObserver_);
  activity_.removeObserver(activityObserver_);
}

std::optional<MapRect> ZoneLayer::extent() const {
  std::optional<MapRect> round;
  for (const Zone& zone : zones_.inSite(model_.siteSettings().frame)) {
    for (const ZoneCorner& c : zone.polygon) {
      // The first corner seeds the rectangle, so the origin is not drawn in. Corners (2, 5) and
      // (8, 1) give left 2, bottom 1, right 8, top 5; without zones there is no extent.
      if (!round) round = MapRect{c.x, c.y, c.x, c.y};
      round = MapRect{std::min(round->left, c.x), std::min(round->bottom, c.y),
                      std::max(round->right, c.x), std::max(round->top, c.y)};
    }
  }
  return round;
}

QString ZoneLayer::labelOf(const std::string& tagId) const {
  return names_ != nullptr ? names_->label(tagId) : QString::fromStdString(tagId);
}

void ZoneLayer::paintUnder(QPainter& painter) {
  drawnOccupied_.clear();
  const SiteFrame frame = model_.siteSettings().frame;
  const std::string selected = editor_ != nullptr ? editor_->selected() : std::string();
  const QPointF offset = editor_ != nullptr ? editor_->dragOffset() : QPointF();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Zone& zone : zones_.inSite(frame)) {
    const bool isSelected = zone.name == selected;
    const bool occupied = activity_.occupied(zone.name);
    if (occupied) drawnOccupied_.push_back(zone.name);
    QPolygonF outline;
    for (const ZoneCorner& corner : zone.polygon) {
      // The drag is added for display only, in site millimetres and thus before toScreen; the
      // stored corners change on release.
      const QPointF site = QPointF(corner.x, corner.y) + (isSelected ? offset : QPointF());
      outline << view_.toScreen(site.x(), site.y());
    }
    // Hue tells forbidden, strength tells occupied and the dashes tell selected, so one zone can
    // show all three at once.
    const QColor colour = zone.forbidden ? kForbiddenColour : kZoneColour;
    painter.setPen(QPen(withAlpha(colour, occupied ? 230 : 160), occupied || isSelected ? 2.5 : 1.5,
                        isSelected ? Qt::DashLine : Qt::SolidLine));
    painter.setBrush(withAlpha(colour, occupied ? 70 : 28));
    painter.drawPolygon(outline);
    if (isSelected) {
      painter.setBrush(Qt::white);
      painter.setPen(QPen(colour, 1.5));
      for (const QPointF& corner : outline)
        painter.drawRect(QRectF(corner - QPointF(3, 3), QSizeF(6, 6)));
    }
    // The name at the outline's middle.
    const QRectF box = outline.boundingRect();
    QFont font = painter.font();
    // Set either way, because the painter's font carries over from the zone drawn before.
    font.setBold(occupied);
    painter.setFont(font);
    painter.setPen(withAlpha(colour.darker(160), 255));
    painter.drawText(QRectF(box.center() - QPointF(120, 10), QSizeF(240, 20)), Qt::AlignCenter,
                     QString::fromStdString(zone.name));
  }
  painter.restore();
}

void ZoneLayer::paintOver(QPainter& painter) {
  drawnCrossings_.clear();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The outline being drawn, with its last side to the pointer.
  if (editor_ != nullptr && !editor_->draft().empty()) {
    QPolygonF draft;
    for (const ZoneCorner& corner : editor_->draft()) draft << view_.toScreen(corner.x, corner.y);
    if (const auto pointer = editor_->draftPointer())
      draft << view_.toScreen(pointer->x(), pointer->y());
    painter.setPen(QPen(kDraftColour, 2, Qt::DashLine));
    painter.setBrush(withAlpha(kDraftColour, 24));
    painter.drawPolygon(draft);
    painter.setBrush(kDraftColour);
    for (const ZoneCorner& corner : editor_->draft())
      painter.drawEllipse(view_.toScreen(corner.x, corner.y), 3.5, 3.5);
  }
  // The latest crossings, newest first, fading out; each beside its tag where it covers no
  // other crossing's label, no tag's or anchor's label and no marker, else left out (the zones'
  // panel lists it).
  const std::int64_t now = clock_();
  const QFontMetricsF metrics(painter.font());
  drawnCrossingBoxes_.clear();
  // Screen boxes no label may touch. Each label placed joins them, so newer crossings choose first
  // and older ones give way.
  std::vector<QRectF> taken;
  for (const MapView::DrawnLabel& label : view_.drawnLabels()) taken.push_back(label.box);
  for (const auto& [id, trail] : model_.tags()) {
    if (const auto at = model_.latestPosition(id)) {
      const Point2 site = model_.toSite(at->x, at->y);
      const QPointF marker = view_.toScreen(site.x, site.y);
      taken.emplace_back(marker - QPointF(7, 7), QSizeF(14, 14));
    }
  }
  for (const LocatedAnchor& anchor : model_.layout()) {
    const Point2 site = model_.toSite(anchor.x, anchor.y);
    taken.emplace_back(view_.toScreen(site.x, site.y) - QPointF(8, 8), QSizeF(16, 16));
  }
  const QRectF inside = QRectF(view_.rect());
  for (auto event = activity_.events().rbegin(); event != activity_.events().rend(); ++event) {
    const std::int64_t age = now - event->timeMicros;
    // Newest first, so the first one too old ends the search. One dated ahead of the clock is only
    // skipped, as those behind it may still be due.
    if (age > kCrossingShownMicros) break;
    if (age < 0) continue;
    // The label sits at the tag's latest position, not where it crossed, and so follows the tag.
    const auto at = model_.latestPosition(event->tagId);
    if (!at) continue;
    const Point2 site = model_.toSite(at->x, at->y);
    const QString text =
        labelOf(event->tagId) +
        (event->event == "enter" ? QStringLiteral(" \u2192 ") : QStringLiteral(" \u2190 ")) +
        QString::fromStdString(event->zone);
    const QPointF tag = view_.toScreen(site.x, site.y);
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
    std::optional<QRectF> placed;
    for (int step = 0; step < kCrossingSpots && !placed; ++step) {
      // For a label 20 pixels high the four steps try distances of 14, 38, 62 and 86 pixels. Each
      // step tries above right, above left, below right, then below left, and the nearest free
      // spot wins.
      const double rise = 14 + step * (size.height() + 4);
      for (const QPointF corner :
           {QPointF(tag.x() + 12, tag.y() - rise - size.height()),
            QPointF(tag.x() - 12 - size.width(), tag.y() - rise - size.height()),
            QPointF(tag.x() + 12, tag.y() + rise),
            QPointF(tag.x() - 12 - size.width(), tag.y() + rise)}) {
        const QRectF box(corner, size);
        // The whole box must fit in the view; a label is left out rather than cut off.
        if (!inside.contains(box)) continue;
        if (std::any_of(taken.begin(), taken.end(),
                        [&](const QRectF& other) { return other.intersects(box); }))
          continue;
        placed = box;
        break;
      }
    }
    if (!placed) continue;
    taken.push_back(*placed);
    drawnCrossings_.push_back(text);
    drawnCrossingBoxes_.push_back(*placed);
    // The age is between 0 and the shown time here, so this runs from 1 down to 0. At 2.5 s of 5 s
    // it is 0.5, giving the edge an alpha of 127 and the fill 117.
    const double strength = 1.0 - static_cast<double>(age) / kCrossingShownMicros;
    const QColor edge = event->event == "enter" ? kZoneColour : QColor(0x78, 0x90, 0x9C);
    painter.setPen(QPen(withAlpha(edge, static_cast<int>(255 * strength)), 1.5));
    painter.setBrush(QColor(255, 255, 255, static_cast<int>(235 * strength)));
    painter.drawRoundedRect(*placed, 4, 4);
    painter.setPen(withAlpha(kLabelText, static_cast<int>(255 * strength)));
    painter.drawText(*placed, Qt::AlignCenter, text);
  }
  painter.restore();
}

}  // namespace velk
