#pragma once

#include <QChartView>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVariantAnimation>
#include <functional>
#include <string>
#include <vector>

#include "app/pages/home_state.h"

namespace velk {

// The Home screen's scatter plot: 400 x 400 at least (square, larger in a larger window), square
// axes in metres centred on the origin, one labelled point per anchor and tag. Changes animate
// over 150 ms, linearly. A label that would overlap one drawn before it (anchors first, then the
// tags in order) is left out and shown while the pointer is over its point.
class PositionPlot final : public QChartView {
  Q_OBJECT

 public:
  static constexpr int kSide = 400;
  static constexpr int kAnimationMs = 150;

  using LabelFunction = std::function<std::string(std::size_t index, const PlotSpot& spot)>;

  explicit PositionPlot(QWidget* parent = nullptr);

  // Shows the points with their labels; the axes run from -halfWidth / 1000 to +halfWidth / 1000.
  // Points that were shown before glide to their new places; new points appear in place.
  void setPlot(const std::vector<PlotSpot>& spots, const LabelFunction& label, double halfWidthX,
               double halfWidthY);

  QValueAxis* axisX() const { return axisX_; }
  QValueAxis* axisY() const { return axisY_; }
  // One series per point, in point order (tests).
  const std::vector<QScatterSeries*>& pointSeries() const { return series_; }
  // Ends a running move at once, with every point at its place (tests, screenshots).
  void finishMove();
  // The plot's side in pixels: never below kSide.
  void setSide(int side);
  // Where the labels drawn are, in the plot's pixels, and which points' labels are drawn.
  const std::vector<QRectF>& shownLabelBoxes() const { return labelBoxes_; }
  std::vector<bool> labelsShown() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QScatterSeries* addSeries();
  // Leaves out the labels that would overlap one kept before them (at the points' places to be).
  void thinLabels();
  void showMoveAt(double progress);
  static void setAxisRange(QValueAxis* axis, double halfWidth);

  QValueAxis* axisX_;
  QValueAxis* axisY_;
  std::vector<QScatterSeries*> series_;
  // Points move by this animation rather than the chart's own, which moves the markers but leaves
  // their labels behind when moves follow each other quickly.
  QVariantAnimation move_;
  std::vector<QPointF> moveFrom_;
  std::vector<QPointF> moveTo_;
  std::vector<QRectF> labelBoxes_;
};

}  // namespace velk
