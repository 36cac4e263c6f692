#include "app/shell/main_window.h"

#include "app/pages/home_page.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/route_generator.h"
#include "app/status/operator_status_bar.h"

namespace velk {

MainWindow::MainWindow(AppContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context), pages_(new QStackedWidget(this)) {
  setWindowTitle(QStringLiteral("velk"));
  setCentralWidget(pages_);
  if (context_.feeds != nullptr) setStatusBar(new OperatorStatusBar(*context_.feeds));
  pushNamed(QLatin1String(kHomeRoute));
}

void MainWindow::pushNamed(const QString& route) {
  QWidget* page = RouteGenerator::generateRoute(route, context_, *this);
  if (auto* home = qobject_cast<HomePage*>(page); home != nullptr && context_.feeds != nullptr) {
    // The tag chosen in Home's table is the one the map highlights.
    connect(home, &HomePage::tagSelected, this,
            [feeds = context_.feeds](const QString& id) { feeds->map.select(id.toStdString()); });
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
