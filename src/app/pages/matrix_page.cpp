/*
 * Builds the page's widgets once, then draws its table from one stored grid. A press of the button
 * copies the survey result, turns the copy into a grid, writes that grid to the diagnostics as one
 * line and stores it. Drawing clears the table and makes a new label for each cell, so no text is
 * carried over from the grid before. The constructor draws the still empty grid by the same path.
 */
#include "app/pages/matrix_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/app_bar.h"

namespace velk {

MatrixPage::MatrixPage(AppContext& context, Navigator& navigator, QWidget* parent)
    : QWidget(parent), context_(context), table_(new QTableWidget) {
  setObjectName(QStringLiteral("matrix"));
  auto* bar = new AppBar(QStringLiteral("Distance Matrix"));
  // The navigator is captured by reference and must outlive the bar.
  bar->setBackAction([&navigator] { navigator.pop(); });

  auto* getTof = new QPushButton(QStringLiteral("GET TOF"));
  getTof->setObjectName(QStringLiteral("GET TOF"));
  getTof->setCursor(Qt::PointingHandCursor);
  getTof->setMinimumHeight(32);
  connect(getTof, &QPushButton::clicked, this, &MatrixPage::fillMatrix);

  table_->setObjectName(QStringLiteral("matrixTable"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The cells' first lines are black, so the cells stay light in a dark theme too.
  table_->setStyleSheet(QStringLiteral(
      "QTableWidget { background: white; gridline-color: #CFD8DC; }"
      "QHeaderView::section { background: #ECEFF1; color: #263238; padding: 6px 10px;"
      "  border: none; border-right: 1px solid #CFD8DC; border-bottom: 1px solid #CFD8DC;"
      "  font-weight: 600; }"));

  // What the cells' two lines hold, since the second line's figures carry no units of their own.
  auto* legend = new QLabel(QString::fromUtf8(kLegend));
  legend->setObjectName(QStringLiteral("matrixLegend"));
  legend->setTextFormat(Qt::RichText);
  legend->setWordWrap(true);
  legend->setStyleSheet(QStringLiteral("color: #546E7A;"));
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  // Stretch 1 gives the table the spare height; the legend takes what its wrapped text needs.
  column->addWidget(table_, 1);
  column->addWidget(legend);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(16, 12, 16, 12);
  body->setSpacing(16);
  body->addWidget(getTof, 0, Qt::AlignTop);
  body->addLayout(column, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addLayout(body, 1);
  // With no anchors and no rows yet, this leaves one column with a blank header.
  showGrid();
}

void MatrixPage::fillMatrix() {
  const PipelineView& view = context_.view;
  // Without a located layout the grid of an earlier press stays on show.
  if (!view.layout()) return;
  // The grid sorts its copy; an absent result is the empty map: no anchors, no pairs.
  SortedAnchorsResult scores = view.pairScores().value_or(SortedAnchorsResult{});
  MatrixGrid grid = buildMatrixGrid(scores, context_.diagnostics);
  // The text has to be made before the next line moves the grid's contents away.
  context_.diagnostics.writeLine(matrixGridText(grid));
  grid_ = std::move(grid);
  showGrid();
}

void MatrixPage::showGrid() {
  table_->clear();
  // One column more than there are anchors, for the row labels: A1, A2 and A3 give four columns,
  // headed blank, A1, A2, A3. clear() has dropped the old headers, so they are set again each
  // time.
  table_->setColumnCount(static_cast<int>(grid_.matrixAnchors.size()) + 1);
  QStringList headers{QString()};
  for (const auto& id : grid_.matrixAnchors) headers << QString::fromStdString(id);
  table_->setHorizontalHeaderLabels(headers);
  table_->setRowCount(static_cast<int>(grid_.matrixRows.size()));
  for (int row = 0; row < table_->rowCount(); ++row) {
    const MatrixRow& cells = grid_.matrixRows[static_cast<std::size_t>(row)];
    for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
      auto* label = new QLabel(
          QString::fromStdString(matrixCellRichText(cells[static_cast<std::size_t>(column)])));
      label->setTextFormat(Qt::RichText);
      label->setContentsMargins(10, 6, 10, 6);
      label->setStyleSheet(QStringLiteral("background: transparent;"));
      // The table takes ownership of the label.
      table_->setCellWidget(row, column, label);
    }
  }
}

}  // namespace velk
