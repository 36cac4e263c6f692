/*
 * Opens the watch window with a diagnostic log and runs the event loop.
 */
#include "app/watch/watch_main.h"

#include <QApplication>
#include <iostream>

#include "app/shell/app_log.h"
#include "app/watch/watch_window.h"

namespace velk {

int runWatch(const AppOptions& options, const WatchAddress& address) {
  AppLog log(options.logFile);
  if (const auto file = log.file())
    std::cout << "Diagnostic lines go to " << file->string() << "\n";
  // The window is given the log's output, so the log is made first and destroyed last.
  WatchWindow window(address, log.output());
  window.resize(1060, 660);
  window.show();
  return QApplication::exec();
}

}  // namespace velk
