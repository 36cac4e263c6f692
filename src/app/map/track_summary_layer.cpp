/*
 * Draws a track report on the map as coloured heat cells and as one line per path, and works out
 * the ground these cover. Two switches choose what is shown. Flipping either tells the summary
 * whether a report is wanted and asks the view to repaint, as does a change in the summary.
 * Painting and measuring both read the summary's current report and take its survey coordinates
 * into the site frame through the model; painting then goes on to the screen through the view.
 */
#include "app/map/track_summary_layer.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

#include "app/map/map_view.h"
#include "app/map/tag_colour.h"
#include "core/report/report_pictures.h"

namespace velk {

TrackSummaryLayer::TrackSummaryLayer(MapView& view, const MapModel& model, TrackSummary& summary,
                                     QObject* parent)
    : QObject(parent), view_(view), model_(model), summary_(summary) {
  // With this layer as the context object, Qt drops the connection when the layer is destroyed, so
  // the lambda can't run on a dead layer.
  connect(&summary_, &TrackSummary::changed, this, [this] { view_.update(); });
}

void TrackSummaryLayer::showHeatmap(bool shown) {
  heat_ = shown;
  shownChanged();
}

void TrackSummaryLayer::showSpaghetti(bool shown) {
  spaghetti_ = shown;
  shownChanged();
}

void TrackSummaryLayer::shownChanged() {
  // Switching one picture off keeps the report wanted while the other is still shown.
  summary_.setWanted(heat_ || spaghetti_);
  view_.update();
}

void TrackSummaryLayer::paintUnder(QPainter& painter) {
  // Cleared before the early return, so a paint that draws nothing leaves both lists empty.
  drawnCells_.clear();
  drawnPaths_.clear();
  const std::optional<TrackReport>& report = summary_.report();
  if (!report || (!heat_ && !spaghetti_)) return;
  const auto screenOf = [this](double surveyX, double surveyY) {
    const Point2 site = model_.toSite(surveyX, surveyY);
    return view_.toScreen(site.x, site.y);
  };
  painter.save();
  if (heat_) {
    const double side = report->heat.cellMm;
    painter.setPen(Qt::NoPen);
    for (const auto& [cell, micros] : report->heat.micros) {
      // A cell's index times the side gives its lower corner: with a side of 500, column 2 spans
      // 1000 to 1500 and column -1 spans -500 to 0.
      const double x = static_cast<double>(cell.first) * side;
      const double y = static_cast<double>(cell.second) * side;
      const std::uint32_t colour = heatCellColour(micros, report->heat);
      QPolygonF square;
      // Each corner is mapped on its own, so the cell stays right where the survey is turned
      // against the screen.
      square << screenOf(x, y) << screenOf(x + side, y) << screenOf(x + side, y + side)
             << screenOf(x, y + side);
      painter.setBrush(
          QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, kHeatAlpha));
      painter.drawPolygon(square);
      drawnCells_.push_back({cell.first, cell.second, micros, colour});
    }
  }
  if (spaghetti_) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const TagReport& tag : report->tags) {
      const PlotColour colour = names_ != nullptr ? names_->colour(tag.tag) : tagColour(tag.tag);
      painter.setPen(QPen(QColor(colour.red, colour.green, colour.blue, 220), 1.5, Qt::SolidLine,
                          Qt::RoundCap, Qt::RoundJoin));
      std::size_t points = 0;
      for (const auto& path : tag.paths) {
        QPolygonF line;
        for (const Point2& point : path) line << screenOf(point.x, point.y);
        painter.drawPolyline(line);
        points += path.size();
      }
      drawnPaths_.emplace_back(tag.tag, points);
    }
  }
  painter.restore();
}

std::optional<MapRect> TrackSummaryLayer::extent() const {
  const std::optional<TrackReport>& report = summary_.report();
  if (!report || (!heat_ && !spaghetti_)) return std::nullopt;
  std::optional<MapRect> rect;
  const auto take = [this, &rect](double surveyX, double surveyY) {
    const Point2 site = model_.toSite(surveyX, surveyY);
    if (!rect) {
      // The first point sets all four sides; starting from zeros would pull the site's origin into
      // the box.
      rect = MapRect{site.x, site.y, site.x, site.y};
      return;
    }
    rect->left = std::min(rect->left, site.x);
    rect->right = std::max(rect->right, site.x);
    rect->bottom = std::min(rect->bottom, site.y);
    rect->top = std::max(rect->top, site.y);
  };
  if (heat_) {
    const double side = report->heat.cellMm;
    for (const auto& [cell, micros] : report->heat.micros) {
      take(static_cast<double>(cell.first) * side, static_cast<double>(cell.second) * side);
      take(static_cast<double>(cell.first + 1) * side, static_cast<double>(cell.second + 1) * side);
    }
  }
  if (spaghetti_)
    for (const TagReport& tag : report->tags)
      for (const auto& path : tag.paths)
        for (const Point2& point : path) take(point.x, point.y);
  // Still empty if the report has no cells or points for what is shown.
  return rect;
}

}  // namespace velk
