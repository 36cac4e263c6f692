#pragma once

#include <QTableWidget>
#include <QWidget>

#include "app/pages/matrix_grid.h"
#include "app/shell/app_context.h"
#include "app/shell/navigator.h"

namespace velk {

// The anchor distance matrix of the survey, filled from the pipeline's survey result when the
// operator presses "GET TOF". Each visit starts with an empty matrix.
class Matrix final : public QWidget {
  Q_OBJECT

 public:
  Matrix(AppContext& context, Navigator& navigator, QWidget* parent = nullptr);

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
