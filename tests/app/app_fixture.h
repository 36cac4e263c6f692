#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "app/shell/app_context.h"
#include "link/fake_port_backend.h"
#include "support/threaded_test_loop.h"

namespace velk::test {

// The application's single instances for one test: a processor without a solver worker, a serial
// port service over fake ports, and the context pages borrow them through.
struct AppFixture : ::testing::Test {
  ThreadedTestLoop loop;
  CapturedDiagnostics diagnostics;
  FakePortBackend backend;
  TLVProcessor processor{loop, diagnostics, std::make_shared<DataBufferManager>(),
                         SolverMode::None};
  USBService service{loop, diagnostics, backend, processor.bufferManager,
                     [this] { processor.processDataForCsv(); }};
  AppContext context{loop, diagnostics, processor, service};
};

// The child widget of that type whose object name or text is `name`.
template <class Widget>
Widget* findNamed(QWidget* root, const QString& name) {
  for (Widget* widget : root->findChildren<Widget*>()) {
    if (widget->objectName() == name) return widget;
    if constexpr (std::is_base_of_v<QAbstractButton, Widget> || std::is_same_v<Widget, QLabel>) {
      if (widget->text() == name) return widget;
    }
  }
  return nullptr;
}

}  // namespace velk::test
