#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <vector>

#include "app/shell/app_context.h"
#include "app/shell/pipeline_host.h"
#include "app/status/screen_messages.h"
#include "fake_pipeline_view.h"
#include "link/fake_port_backend.h"
#include "support/threaded_test_loop.h"

namespace velk::test {

// The application's single instances for one test: a pipeline without a solver worker, a serial
// port service over fake ports, the host that takes the screens' commands (at once, on the test's
// thread), what the screens show, and the context pages borrow them through. The table lives in
// memory, or in the session file `sessionFile` in the test's own directory when one is named.
struct AppFixture : ::testing::Test {
  ThreadedTestLoop loop;
  CapturedDiagnostics diagnostics;
  ScreenMessages messages;
  FakePortBackend backend;
  QTemporaryDir dir;
  Pipeline pipeline;
  ReceiverLink service{loop, diagnostics, backend, pipeline.buffer(),
                       [this] { pipeline.runFramePass(); }};
  // Hear the pipeline's events as the screens' sinks do (the map's model, when there is one).
  std::vector<OutputSink*> screenSinks;
  FakePipelineView view;
  PipelineHost host{loop,
                    loop,
                    PipelineHost::Delivery::AtOnce,
                    pipeline,
                    service,
                    diagnostics,
                    messages,
                    [this](const PipelineSnapshot&, const std::vector<OutputEvent>& events) {
                      for (const OutputEvent& event : events)
                        for (OutputSink* sink : screenSinks) tellSink(*sink, event);
                      view.notifyListeners();
                    }};
  AppContext context{loop, diagnostics, host, view};

  // `run`: what the session's run records of itself (its clock), with a session file.
  explicit AppFixture(const char* sessionFile = nullptr, RunDescription run = {})
      : pipeline{loop, diagnostics, std::make_shared<DataBufferManager>(), SolverMode::None,
                 sessionFile == nullptr ? StoreLocation{}
                                        : StoreLocation{dir.filePath(sessionFile).toStdString(),
                                                        SessionSync::Fast, std::move(run)}} {
    view.host = &host;
  }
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
