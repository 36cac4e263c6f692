/*
 * Shows routes as a stack of pages, with the newest on top and the home route pushed at
 * construction.
 */
#include "app/shell/main_app.h"

#include "app/shell/route_generator.h"

namespace velk {

MainApp::MainApp(AppContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context), pages_(new QStackedWidget(this)) {
  setWindowTitle(QStringLiteral("velk"));
  setCentralWidget(pages_);
  pushNamed(QLatin1String(kHomeRoute));
}

void MainApp::pushNamed(const QString& route) {
  QWidget* page = RouteGenerator::generateRoute(route, context_, *this);
  pages_->addWidget(page);
  pages_->setCurrentWidget(page);
}

void MainApp::pop() {
  if (!canPop()) return;
  QWidget* top = pages_->widget(pages_->count() - 1);
  pages_->removeWidget(top);
  // removeWidget does not delete the page, and deletion waits for the event loop because the
  // page's own handler may still be running.
  top->deleteLater();
  pages_->setCurrentIndex(pages_->count() - 1);
}

}  // namespace velk
