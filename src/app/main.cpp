#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "app/app_options.h"
#include "app/pages/home_page.h"
#include "app/shell/app_root.h"
#include "app/shell/main_app.h"
#include "app/shell/scripted_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = velk::parseAppOptions(args);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "velk: " << *problem << "\n\n" << velk::appUsage();
    return 2;
  }
  const auto& options = std::get<velk::AppOptions>(parsed);
  if (options.help) {
    std::cout << velk::appUsage();
    return 0;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velk"));

  std::unique_ptr<velk::AppRoot> root;
  try {
    root = std::make_unique<velk::AppRoot>(options);
  } catch (const std::exception& error) {
    std::cerr << "velk: " << error.what() << "\n";
    return 1;
  }
  velk::MainApp window(root->context());
  window.resize(1060, 660);
  window.show();

  auto* home = qobject_cast<velk::Home*>(window.rootPage());
  // The ports are listed from the start, so that a receiver (or the demo one) is already there to
  // connect to.
  if (home != nullptr) home->scanPorts();
  if (options.autoconnectDemo && home != nullptr && root->demoPortName()) {
    home->selectPort(*root->demoPortName());
    home->connectSelectedPort();
  }
  if (options.openPage != "home") {
    window.pushNamed(QString::fromStdString(velk::routeOfPage(options.openPage)));
  }
  int screenshotResult = 0;
  if (options.screenshotFile) {
    velk::scheduleScreenshot(window, root->context().view, *options.screenshotFile,
                             options.screenshotAfterSeconds, &screenshotResult);
  }
  if (options.exportAfterSeconds && home != nullptr) {
    velk::scheduleExportAndQuit(*home, *options.exportAfterSeconds);
  }
  const int result = QApplication::exec();
  return result != 0 ? result : screenshotResult;
}
