/*
 * Drives MainWindow's page stack by route name and by button, and checks which page is on top,
 * what its bar says and what remains after going back. Home is the bottom page, so the depth is 1
 * at the start and 2 with a page over it. Home survives a visit to another page, while the matrix
 * page begins empty on each visit.
 */
#include <QCoreApplication>
#include <QLabel>

#include "app/pages/error_page.h"
#include "app/pages/home_page.h"
#include "app/pages/matrix_page.h"
#include "app/shell/main_window.h"
#include "app/widgets/app_bar.h"
#include "app_fixture.h"

namespace velk {
namespace {

struct Routes : test::AppFixture {};

// A page without a bar gives an empty title, so the comparison fails with a readable message where
// a null pointer would crash the test.
QString barTitle(QWidget* page) {
  auto* bar = page->findChild<AppBar*>();
  return bar != nullptr ? bar->title() : QString();
}

TEST_F(Routes, StartsAtHomeInAWindowTitledVelk) {
  MainWindow app(context);
  EXPECT_EQ(app.windowTitle(), "velk");
  EXPECT_EQ(app.depth(), 1);
  EXPECT_NE(qobject_cast<HomePage*>(app.currentPage()), nullptr);
  EXPECT_EQ(barTitle(app.currentPage()), "home");
}

TEST_F(Routes, MatrixRouteOpensTheDistanceMatrixOverHome) {
  MainWindow app(context);
  app.pushNamed("/matrix");
  EXPECT_EQ(app.depth(), 2);
  EXPECT_NE(qobject_cast<MatrixPage*>(app.currentPage()), nullptr);
  EXPECT_EQ(barTitle(app.currentPage()), "Distance Matrix");
}

TEST_F(Routes, NamesAreComparedExactly) {
  // There is no trimming, case folding or default route: "/matrix/" and "/Matrix" both miss
  // "/matrix", and the empty name does not mean home. Each name gets a new window, so the error
  // pages do not pile up.
  for (const char* name : {"/matrix/", "/Matrix", "matrix", "", "/home", "//"}) {
    MainWindow app(context);
    app.pushNamed(QString::fromLatin1(name));
    QWidget* page = app.currentPage();
    ASSERT_NE(qobject_cast<ErrorPage*>(page), nullptr) << name;
    EXPECT_EQ(barTitle(page), "Error");
    auto* text = test::findNamed<QLabel>(page, "ERROR");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(text->alignment() & Qt::AlignVCenter);
  }
}

TEST_F(Routes, BackFromTheMatrixShowsHomeAsItWasLeft) {
  backend.add("/dev/ttyUSB0");
  backend.add("/dev/ttyUSB1");
  MainWindow app(context);
  auto* home = qobject_cast<HomePage*>(app.currentPage());
  home->scanPorts();
  home->selectPort("/dev/ttyUSB0");

  auto* getTof = test::findNamed<QPushButton>(home, "GET TOF");
  ASSERT_NE(getTof, nullptr);
  getTof->click();
  ASSERT_NE(qobject_cast<MatrixPage*>(app.currentPage()), nullptr);
  auto* bar = app.currentPage()->findChild<AppBar*>();
  // The window is never shown here, so isVisible() would be false for every widget. isVisibleTo()
  // asks whether the button would show if its page did.
  ASSERT_TRUE(bar->backButton()->isVisibleTo(app.currentPage()));
  bar->backButton()->click();
  // Objects given to deleteLater() go only when this event is handled. Forcing it here means Home
  // is checked after such deletions have run, not before.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_EQ(app.depth(), 1);
  // The same pointer proves that Home was kept and not built anew with copied values.
  EXPECT_EQ(app.currentPage(), home);
  EXPECT_EQ(home->state().availablePorts,
            (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
  EXPECT_EQ(home->state().selectedPort, "/dev/ttyUSB0");
  EXPECT_EQ(home->portDropdown()->currentText(), "/dev/ttyUSB0");
}

TEST_F(Routes, EveryVisitToTheMatrixStartsEmpty) {
  // fillMatrix() needs figures to work from: a located layout, here without content, and scores
  // that pair two anchors, which give the two matrix anchors expected below.
  view.located = SurveyedLayout{};
  view.scores.emplace();
  view.scores->pairedAnchors = {"A1", "B2"};
  MainWindow app(context);
  app.pushNamed("/matrix");
  auto* first = qobject_cast<MatrixPage*>(app.currentPage());
  first->fillMatrix();
  EXPECT_EQ(first->grid().matrixAnchors.size(), 2u);
  app.pop();
  app.pushNamed("/matrix");
  auto* second = qobject_cast<MatrixPage*>(app.currentPage());
  EXPECT_TRUE(second->grid().matrixAnchors.empty());
  // An empty matrix table still has one column, so the count to expect is 1 and not 0.
  EXPECT_EQ(second->table()->columnCount(), 1);
}

}  // namespace
}  // namespace velk
