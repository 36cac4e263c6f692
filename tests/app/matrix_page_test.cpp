/*
 * Drives the matrix screen as a user would: opens its route, presses GET TOF and reads headers and
 * cell labels back from the table. The table fills only when the button is pressed or fillMatrix
 * is called, and only once view.located is set; the figures come from view.scores. A fill also
 * writes the grid as one diagnostics line, so those lines show whether it ran.
 */
#include "app/pages/matrix_page.h"

#include <QLabel>

#include "app/shell/main_window.h"
#include "app_fixture.h"

namespace velk {
namespace {

struct MatrixScreen : test::AppFixture {
  // The base fixture is constructed first, so context exists when the window takes it.
  MainWindow app{context};
  velk::MatrixPage* open() {
    app.pushNamed("/matrix");
    return qobject_cast<velk::MatrixPage*>(app.currentPage());
  }
  void locateThreeAnchors() {
    SortedAnchorsResult result;
    result.pairedAnchors = {"B2", "A1", "C3"};
    SettledPair pair;
    pair.avgDist = 812.6;
    pair.rejectedA = 40;
    pair.rejectedB = 38;
    pair.deviation = 2.25;
    pair.rejected = 87;
    pair.validAnchors = {"A1", "B2"};
    // Both pairs share the same figures, so both filled cells read 813; B2 with C3 is left without
    // a result.
    result.settledPairs.set("A1-B2", pair);
    result.settledPairs.set("C3-A1", pair);
    view.scores = result;
    // A default layout is enough: that it is set is what lets the button work.
    view.located = SurveyedLayout{};
  }
  static QString header(QTableWidget* table, int column) {
    return table->horizontalHeaderItem(column)->text();
  }
};

TEST_F(MatrixScreen, BeforeTheAnchorsAreLocatedTheButtonDoesNothing) {
  velk::MatrixPage* matrix = open();
  test::findNamed<QPushButton>(matrix, "GET TOF")->click();
  EXPECT_EQ(matrix->table()->columnCount(), 1);
  EXPECT_EQ(header(matrix->table(), 0), "");
  EXPECT_EQ(matrix->table()->rowCount(), 0);
  EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(MatrixScreen, GetTofFillsTheGridFromTheSurveyResult) {
  locateThreeAnchors();
  velk::MatrixPage* matrix = open();
  EXPECT_EQ(matrix->table()->rowCount(), 0);  // filled only on the button
  test::findNamed<QPushButton>(matrix, "GET TOF")->click();
  QTableWidget* table = matrix->table();
  // One column for the row ids plus one per anchor; the anchor names are header items, so they
  // take no row.
  ASSERT_EQ(table->columnCount(), 4);
  EXPECT_EQ(header(table, 0), "");
  EXPECT_EQ(header(table, 1), "A1");
  EXPECT_EQ(header(table, 2), "B2");
  EXPECT_EQ(header(table, 3), "C3");
  ASSERT_EQ(table->rowCount(), 3);
  // Cells are labels placed as widgets, so their markup is read from the label rather than from a
  // table item.
  auto cellText = [&](int r, int c) {
    return qobject_cast<QLabel*>(table->cellWidget(r, c))->text();
  };
  EXPECT_TRUE(cellText(0, 0).contains(">A1<"));
  EXPECT_TRUE(cellText(0, 2).contains(">813</span><br>"));
  EXPECT_TRUE(cellText(0, 3).contains(">813</span><br>"));
  EXPECT_TRUE(cellText(1, 3).contains(">0.0</span>"));
  // The grid sorted its copy; the survey's result is left as it was. The grid went out as one
  // line.
  EXPECT_EQ(view.scores->pairedAnchors, (std::vector<std::string>{"B2", "A1", "C3"}));
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  // rfind from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(diagnostics.lines()[0].rfind("[[[A1], [0.0], [813, 78, 2.3, 87, 2]", 0), 0u);
}

TEST_F(MatrixScreen, ALegendExplainsTheCellsLinesAndUnits) {
  locateThreeAnchors();
  velk::MatrixPage* matrix = open();
  // Found by object name, so the page must keep that name.
  auto* legend = matrix->findChild<QLabel*>("matrixLegend");
  ASSERT_NE(legend, nullptr);
  for (const char* what : {"mm", "4.617", "%", "1 or 2"}) {
    EXPECT_TRUE(legend->text().contains(what)) << what;
  }
  // The cells keep their texts.
  matrix->fillMatrix();
  auto* cell = qobject_cast<QLabel*>(matrix->table()->cellWidget(0, 2));
  EXPECT_TRUE(cell->text().contains(">813</span><br>"));
}

TEST_F(MatrixScreen, LocatedWithoutAnyResultGivesAnEmptyMatrix) {
  // With a layout but no scores the fill still runs: only the id column remains, and the empty
  // grid is logged as [].
  view.located = SurveyedLayout{};
  velk::MatrixPage* matrix = open();
  matrix->fillMatrix();
  EXPECT_EQ(matrix->table()->columnCount(), 1);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"[]"});
}

}  // namespace
}  // namespace velk
