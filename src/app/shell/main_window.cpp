#include "app/shell/main_window.h"

#include <QScrollArea>

#include "app/pages/home_page.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/route_generator.h"
#include "app/status/operator_status_bar.h"

namespace velk {

MainWindow::MainWindow(AppContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context), pages_(new QStackedWidget(this)) {
  setWindowTitle(QStringLiteral("velk"));
  // On a small screen (1366 × 768, or scaled by 1.5) a page taller or wider than the window
  // scrolls instead of pushing the window, and its status bar, off the screen.
  auto* scroller = new QScrollArea;
  scroller->setObjectName(QStringLiteral("pageScroller"));
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidget(pages_);
  setCentralWidget(scroller);
  if (context_.feeds != nullptr) setStatusBar(new OperatorStatusBar(*context_.feeds));
  pushNamed(QLatin1String(kHomeRoute));
}

void MainWindow::pushNamed(const QString& route) {
  QWidget* page = RouteGenerator::pageFor(route, context_, *this);
  if (auto* home = qobject_cast<HomePage*>(page); home != nullptr && context_.feeds != nullptr) {
    // The tag chosen in Home's table is the one the map highlights.
    connect(home, &HomePage::tagSelected, this,
            [feeds = context_.feeds](const QString& id) { feeds->map().select(id.toStdString()); });
  }
  pages_->addWidget(page);
  pages_->setCurrentWidget(page);
}

void MainWindow::pop() {
  if (!canPop()) return;
  QWidget* top = pages_->widget(pages_->count() - 1);
  pages_->removeWidget(top);
  top->deleteLater();
  pages_->setCurrentIndex(pages_->count() - 1);
}

}  // namespace velk
