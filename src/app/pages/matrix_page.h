#pragma once

#include <QTableWidget>
#include <QWidget>

#include "app/pages/matrix_grid.h"
#include "app/shell/app_context.h"
#include "app/shell/navigator.h"

namespace velk {

// The anchor distance matrix of the survey, filled from the pipeline's survey result when the
// operator presses "GET TOF". Each visit starts with an empty matrix.
class MatrixPage final : public QWidget {
  Q_OBJECT

 public:
  // Below the matrix: what each line of a cell says, and in which units.
  static constexpr const char* kLegend =
      "<b>Each cell:</b> first line, the mean distance between the two anchors in mm. Second "
      "line, in order: the number of consistent ranging values (both directions together); "
      "their spread, the standard deviation of the consistent cluster means in ranging units "
      "(1 unit = 4.617 mm); the share of all values that were consistent, in %; and how many of "
      "the two anchors gave consistent values (1 or 2).";

  MatrixPage(AppContext& context, Navigator& navigator, QWidget* parent = nullptr);

  // "GET TOF": nothing until the anchors are located.
  void fillMatrix();

  const MatrixGrid& grid() const { return grid_; }
  QTableWidget* table() const { return table_; }

 private:
  void showGrid();

  AppContext& context_;
  MatrixGrid grid_;  // matrixRows and matrixAnchors
  QTableWidget* table_;
};

}  // namespace velk
