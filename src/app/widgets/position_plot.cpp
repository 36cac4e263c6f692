#include "app/widgets/position_plot.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QToolTip>
#include <algorithm>

#include <QChart>
#include <QEasingCurve>
#include <cmath>

namespace velk {
namespace {

QColor toQColor(const PlotColour& colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

// A round step (1, 2 or 5 times a power of ten) giving about four grid lines per half axis.
double gridStep(double halfWidth) {
  // The half width must be positive for the logarithm; setAxisRange sees to that. For 5, rough is
  // 1.25 and power 1, so the step is 2.
  const double rough = halfWidth / 4.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  // Reached when rough lies above 5 times the power: a half width of 3 gives rough 0.75 and power
  // 0.1, so the step is 1.
  return 10.0 * power;
}

}  // namespace

PositionPlot::PositionPlot(QWidget* parent)
    : QChartView(parent), axisX_(new QValueAxis), axisY_(new QValueAxis) {
  setObjectName(QStringLiteral("positionPlot"));
  setSide(kSide);
  setRenderHint(QPainter::Antialiasing);

  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setMargins(QMargins(4, 4, 8, 4));
  chart->setBackgroundRoundness(6);
  setChart(chart);

  move_.setDuration(kAnimationMs);
  move_.setEasingCurve(QEasingCurve(QEasingCurve::Linear));
  move_.setStartValue(0.0);
  move_.setEndValue(1.0);
  connect(&move_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& progress) { showMoveAt(progress.toDouble()); });
  connect(&move_, &QVariantAnimation::finished, this, [this] { showMoveAt(1.0); });

  for (QValueAxis* axis : {axisX_, axisY_}) {
    axis->setLabelFormat(QStringLiteral("%.3g"));
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setGridLineVisible(true);
    axis->setMinorGridLineVisible(false);
    QFont font = axis->labelsFont();
    font.setPointSizeF(8.0);
    font.setStyleStrategy(QFont::PreferNoShaping);  // see addSeries()
    axis->setLabelsFont(font);
  }
  axisX_->setTitleText(QStringLiteral("x (m)"));
  axisY_->setTitleText(QStringLiteral("y (m)"));
  chart->addAxis(axisX_, Qt::AlignBottom);
  chart->addAxis(axisY_, Qt::AlignLeft);
  setAxisRange(axisX_, kInitialPlotHalfWidth);
  setAxisRange(axisY_, kInitialPlotHalfWidth);
}

void PositionPlot::setAxisRange(QValueAxis* axis, double halfWidth) {
  // A zero or broken extent would collapse the axis; fall back to the initial one.
  if (!(std::isfinite(halfWidth) && halfWidth > 0.0)) halfWidth = kInitialPlotHalfWidth;
  const double metres = halfWidth / 1000.0;
  const double step = gridStep(metres);
  // Exact comparison is enough here, since an unchanged extent computes the same numbers again.
  if (axis->min() == -metres && axis->max() == metres && axis->tickInterval() == step) return;
  // Change the grid step and the range in the order that never asks for a huge number of grid
  // lines in between (a fine step across a wide range).
  if (step >= axis->tickInterval()) {
    // Going from 1 m (step 0.5) to 100 m (step 50), setting the range first would ask for about
    // 400 lines.
    axis->setTickInterval(step);
    axis->setRange(-metres, metres);
  } else {
    axis->setRange(-metres, metres);
    axis->setTickInterval(step);
  }
}

QScatterSeries* PositionPlot::addSeries() {
  auto* series = new QScatterSeries;
  series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  series->setBorderColor(Qt::white);
  series->setPointLabelsVisible(true);
  series->setPointLabelsClipping(false);
  QFont font = series->pointLabelsFont();
  font.setPointSizeF(7.5);
  font.setBold(true);
  // The chart lays its labels out again on every paint, and a glide paints it sixty times a
  // second: text that needs no shaping to be read (ids, most names) skips it. Scripts that need
  // it keep it.
  font.setStyleStrategy(QFont::PreferNoShaping);
  series->setPointLabelsFont(font);
  // A label left out for want of room shows while the pointer is over its point.
  connect(series, &QScatterSeries::hovered, this, [this, series](const QPointF&, bool over) {
    if (over && !series->pointLabelsVisible()) {
      QToolTip::showText(QCursor::pos(), series->pointLabelsFormat(), this);
    } else if (!over) {
      QToolTip::hideText();
    }
  });
  chart()->addSeries(series);
  series->attachAxis(axisX_);
  series->attachAxis(axisY_);
  series_.push_back(series);
  return series;
}

void PositionPlot::setPlot(const std::vector<PlotSpot>& spots, const LabelFunction& label,
                           double halfWidthX, double halfWidthY) {
  move_.stop();
  setAxisRange(axisX_, halfWidthX);
  setAxisRange(axisY_, halfWidthY);
  while (series_.size() > spots.size()) {
    QScatterSeries* last = series_.back();
    series_.pop_back();
    chart()->removeSeries(last);
    delete last;
  }
  moveFrom_.assign(spots.size(), QPointF());
  moveTo_.assign(spots.size(), QPointF());
  const QColor labelColour = palette().color(QPalette::WindowText);
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const PlotSpot& spot = spots[i];
    const bool known = i < series_.size();
    QScatterSeries* series = known ? series_[i] : addSeries();
    // Labels are literal texts; '@' would start a placeholder of the label format.
    QString text = QString::fromStdString(label(i, spot));
    text.replace(QLatin1Char('@'), QStringLiteral("\uFF20"));
    if (series->pointLabelsFormat() != text) series->setPointLabelsFormat(text);
    if (series->pointLabelsColor() != labelColour) series->setPointLabelsColor(labelColour);
    if (series->color() != toQColor(spot.colour)) series->setColor(toQColor(spot.colour));
    if (series->markerSize() != 2.0 * spot.radius) series->setMarkerSize(2.0 * spot.radius);
    const bool drawable = std::isfinite(spot.x) && std::isfinite(spot.y);
    moveTo_[i] = drawable ? QPointF(spot.x, spot.y) : QPointF();
    const bool wasShown = known && series->count() == 1 && series->isVisible();
    moveFrom_[i] = wasShown && drawable ? series->at(0) : moveTo_[i];
    if (series->count() != 1) {
      series->clear();
      series->append(moveFrom_[i]);
    }
    if (series->isVisible() != drawable) series->setVisible(drawable);
  }
  thinLabels();
  move_.start();
}

void PositionPlot::setSide(int side) {
  side = std::max(side, kSide);
  if (size() != QSize(side, side)) setFixedSize(side, side);
}

void PositionPlot::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  thinLabels();
}

std::vector<bool> PositionPlot::labelsShown() const {
  std::vector<bool> shown;
  for (const QScatterSeries* series : series_) shown.push_back(series->pointLabelsVisible());
  return shown;
}

void PositionPlot::thinLabels() {
  labelBoxes_.clear();
  // Before the chart is laid out there is nowhere to tell overlaps by: every label is drawn.
  const bool laidOut = chart()->plotArea().width() > 1 && chart()->plotArea().height() > 1;
  for (std::size_t i = 0; i < series_.size() && i < moveTo_.size(); ++i) {
    QScatterSeries* series = series_[i];
    bool keep = true;
    if (laidOut && series->isVisible()) {
      const QFontMetricsF metrics(series->pointLabelsFont());
      const QString text = series->pointLabelsFormat();
      const QPointF at = mapFromScene(chart()->mapToPosition(moveTo_[i], series));
      const double w = metrics.horizontalAdvance(text);
      const double h = metrics.height();
      // The chart draws a point's label centred above its marker.
      const QRectF box(at.x() - w / 2, at.y() - series->markerSize() / 2 - h - 1, w, h);
      keep = std::none_of(labelBoxes_.begin(), labelBoxes_.end(),
                          [&](const QRectF& other) { return other.intersects(box); });
      if (keep) labelBoxes_.push_back(box);
    }
    if (series->pointLabelsVisible() != keep) series->setPointLabelsVisible(keep);
  }
}

void PositionPlot::showMoveAt(double progress) {
  for (std::size_t i = 0; i < series_.size() && i < moveTo_.size(); ++i) {
    // From x = 1 to x = 3, a progress of 0.25 gives 1.5.
    const QPointF point = moveFrom_[i] + (moveTo_[i] - moveFrom_[i]) * progress;
    if (series_[i]->at(0) != point) series_[i]->replace(0, point);
  }
}

void PositionPlot::finishMove() {
  // An animation stopped early does not emit finished, so the end places are set by hand.
  move_.stop();
  showMoveAt(1.0);
}

}  // namespace velk
