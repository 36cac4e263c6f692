#pragma once

#include <QMainWindow>
#include <QStackedWidget>

#include "app/shell/app_context.h"
#include "app/shell/navigator.h"

namespace velk {

// The application window: title "velk", pages on a stack starting with the route "/".
class MainWindow final : public QMainWindow, public Navigator {
  Q_OBJECT

 public:
  explicit MainWindow(AppContext& context, QWidget* parent = nullptr);

  void pushNamed(const QString& route) override;
  void pop() override;
  bool canPop() const override { return pages_->count() > 1; }

  QWidget* currentPage() const { return pages_->currentWidget(); }
  QWidget* rootPage() const { return pages_->widget(0); }
  int depth() const override { return pages_->count(); }

 private:
  AppContext& context_;
  QStackedWidget* pages_;
};

}  // namespace velk
