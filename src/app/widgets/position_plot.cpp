#include "app/widgets/position_plot.h"

#include <QChart>
#include <QEasingCurve>
#include <QTimer>
#include <cmath>

namespace velk {
namespace {

QColor toQColor(const PlotColour& colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

// A round step (1, 2 or 5 times a power of ten) giving about four grid lines per half axis.
double gridStep(double halfWidth) {
  const double rough = halfWidth / 4.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10.0 * power;
}

}  // namespace

PositionPlot::PositionPlot(QWidget* parent)
    : QChartView(parent), axisX_(new QValueAxis), axisY_(new QValueAxis) {
  setObjectName(QStringLiteral("positionPlot"));
  setFixedSize(kSide, kSide);
  setRenderHint(QPainter::Antialiasing);

  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setMargins(QMargins(4, 4, 8, 4));
  chart->setBackgroundRoundness(6);
  chart->setAnimationOptions(QChart::SeriesAnimations);
  chart->setAnimationDuration(kAnimationMs);
  chart->setAnimationEasingCurve(QEasingCurve(QEasingCurve::Linear));
  setChart(chart);

  for (QValueAxis* axis : {axisX_, axisY_}) {
    axis->setLabelFormat(QStringLiteral("%.3g"));
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setGridLineVisible(true);
    axis->setMinorGridLineVisible(false);
    QFont font = axis->labelsFont();
    font.setPointSizeF(8.0);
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
  if (axis->min() == -metres && axis->max() == metres && axis->tickInterval() == step) return;
  // Change the grid step and the range in the order that never asks for a huge number of grid
  // lines in between (a fine step across a wide range).
  if (step >= axis->tickInterval()) {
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
  series->setPointLabelsFont(font);
  chart()->addSeries(series);
  series->attachAxis(axisX_);
  series->attachAxis(axisY_);
  series_.push_back(series);
  return series;
}

void PositionPlot::setPlot(const std::vector<PlotSpot>& spots, const LabelFunction& label,
                           double halfWidthX, double halfWidthY) {
  setAxisRange(axisX_, halfWidthX);
  setAxisRange(axisY_, halfWidthY);
  while (series_.size() > spots.size()) {
    QScatterSeries* last = series_.back();
    series_.pop_back();
    chart()->removeSeries(last);
    delete last;
  }
  const QColor labelColour = palette().color(QPalette::WindowText);
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const PlotSpot& spot = spots[i];
    QScatterSeries* series = i < series_.size() ? series_[i] : addSeries();
    // Labels are literal texts; '@' would start a placeholder of the label format.
    QString text = QString::fromStdString(label(i, spot));
    text.replace(QLatin1Char('@'), QStringLiteral("\uFF20"));
    if (series->pointLabelsFormat() != text) series->setPointLabelsFormat(text);
    series->setPointLabelsColor(labelColour);
    series->setColor(toQColor(spot.colour));
    series->setMarkerSize(2.0 * spot.radius);
    const bool drawable = std::isfinite(spot.x) && std::isfinite(spot.y);
    const QPointF point = drawable ? QPointF(spot.x, spot.y) : QPointF();
    if (series->count() == 1) {
      if (series->at(0) != point) series->replace(0, point);
    } else {
      series->clear();
      series->append(point);
    }
    series->setVisible(drawable);
  }
  // Moving a point repositions its marker but does not repaint the series' labels; repaint the
  // scene once the move has played.
  QTimer::singleShot(kAnimationMs + 30, this, [this] { scene()->update(); });
}

}  // namespace velk
