#include <QApplication>
#include <QDateTime>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/alerts/alert_monitor.h"
#include "app/alerts/alerts_indicator.h"
#include "app/app_options.h"
#include "app/map/trail_filter_memory.h"
#include "app/output/remembered_live_output.h"
#include "app/pages/home_page.h"
#include "app/playback/playback_main.h"
#include "app/recording/recording_indicator.h"
#include "app/shell/app_root.h"
#include "app/shell/busy_session_dialog.h"
#include "app/shell/close_guard.h"
#include "app/shell/main_window.h"
#include "app/shell/positioning_setting.h"
#include "app/shell/remembered_link.h"
#include "app/shell/remembered_view.h"
#include "app/shell/scripted_run.h"
#include "app/shell/timer_lateness_probe.h"
#include "app/shell/window_fit.h"
#include "app/shell/window_place.h"
#include "app/watch/watch_main.h"
#include "core/output/velk_version.h"
#include "core/store/session_lock.h"

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a session or recording write fail with an error that is
  // shown, instead of killing the application without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = velk::parseAppOptions(args);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "velk: " << *problem << "\n\n" << velk::appUsage();
    return 2;
  }
  auto options = std::get<velk::AppOptions>(parsed);
  if (options.help) {
    std::cout << velk::appUsage();
    return 0;
  }
  if (options.version) {
    // Without a display: an installed package is checked from a terminal or a script.
    std::cout << velk::versionLine("velk") << "\n";
    return 0;
  }

  if (const auto problem = velk::recordTargetProblem(options)) {
    std::cerr << "velk: " << *problem << "\n";
    return 2;
  }
  // A zone file that cannot be used stops the run before a window opens, as a bad option does.
  const auto zoneFile = velk::zonesOfOptions(options);
  if (const auto* problem = std::get_if<std::string>(&zoneFile)) {
    std::cerr << "velk: " << *problem << "\n";
    return 2;
  }

  // A watch's URL and its companions are checked before a window can open, as other options are.
  std::optional<velk::WatchAddress> watched;
  if (options.watchUrl) {
    const velk::WatchAddressResult resolved =
        velk::resolveWatchAddress(*options.watchUrl, options.mqtt);
    if (!resolved.address) {
      std::cerr << "velk: " << resolved.error << "\n";
      return 2;
    }
    watched = resolved.address;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velk"));
  if (watched) return velk::runWatch(options, *watched);
  if (options.playFile) return velk::runPlayback(options);
  // The page and the trail of the last run, unless the command line names them.
  if (!options.openPageGiven) options.openPage = velk::rememberedPage();
  if (!options.trailSeconds) options.trailSeconds = velk::rememberedTrailSeconds();
  // The mode given is remembered for later runs; without one, the remembered one is used.
  if (options.positioning) {
    velk::rememberPositioning(*options.positioning);
  } else {
    options.positioning = velk::rememberedPositioning();
  }

  // The receiver's port: --port, else the one connected last; --port is remembered for later.
  if (options.port) {
    velk::rememberPort(*options.port, /*named=*/true);
  } else if (velk::rememberedPortIsNamed()) {
    // A port given by its path before is opened the same way again.
    options.port = velk::rememberedPort();
  }
  const std::optional<std::string> port = options.port ? options.port : velk::rememberedPort();
  // The live output as it was left, unless the command line sets it.
  const velk::MqttOptionText& given = options.mqtt;
  if (!given.url && !given.prefix && !given.qos && !given.caFile && !given.credentialsFile) {
    if (const auto remembered = velk::rememberedLiveOutput()) options.mqtt = *remembered;
  }

  // The table lives in a session file that outlives the run: a crash or a closed window loses
  // at most the open cycle, and the file can be exported later.
  const auto newSessionIn = [](const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate day = now.date();
    const QTime time = now.time();
    return std::filesystem::path(velk::newSessionFileName(directory.string(), day.year(),
                                                          day.month(), day.day(), time.hour(),
                                                          time.minute(), time.second()));
  };
  std::filesystem::path session;
  if (options.sessionFile) {
    session = *options.sessionFile;
  } else {
    session = newSessionIn(
        std::filesystem::path(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()) /
        "sessions");
  }

  std::unique_ptr<velk::AppRoot> root;
  for (;;) {
    try {
      // A live session cannot be recorded again: every commit waits for the disk.
      root = std::make_unique<velk::AppRoot>(
          options, velk::StoreLocation{session, velk::SessionSync::Durable});
      break;
    } catch (const velk::SessionBusyError& error) {
      // Another writer holds the file: a new session beside it, if the user wants one.
      std::cerr << "velk: " << error.what() << "\n";
      const std::optional<std::filesystem::path> other = velk::askForAnotherSession(
          QString::fromStdString(error.what()),
          newSessionIn(std::filesystem::absolute(session).parent_path()));
      if (!other) return 2;
      session = *other;
    } catch (const std::exception& error) {
      std::cerr << "velk: " << error.what() << "\n";
      return 1;
    }
  }
  if (const auto log = root->logFile()) {
    std::cout << "Diagnostic lines go to " << log->string() << " (\"log\" on the status bar)\n";
  }
  if (const auto& zones = std::get<std::optional<velk::ZoneSet>>(zoneFile);
      zones && root->context().feeds != nullptr) {
    root->context().feeds->useZoneFile(*zones);
  }
  // The tags whose trails the map draws, as the operator left them.
  std::optional<velk::TrailFilterMemory> trailFilter;
  if (root->context().feeds != nullptr) trailFilter.emplace(root->context().feeds->map());
  velk::MainWindow window(root->context());
  // Where the operator left it, else the first size fitted to the screen.
  velk::restoreWindowPlace(window, QSize(1060, 660));
  // The status bar names the session file (from the pipeline's store).
  if (const velk::ChunkRecorder* recorder = root->recorder()) {
    window.statusBar()->addPermanentWidget(new velk::RecordingIndicator(*recorder));
  }
  // Tag lost, anchor silent, battery low, a tag in a forbidden zone: red on the status bar until
  // acknowledged, and on the live output.
  if (velk::OperatorFeeds* feeds = root->context().feeds; feeds != nullptr) {
    auto* alerts = new velk::AlertMonitor(*feeds, {}, &window);
    // Recorded in the session, so that its playback shows them.
    alerts->setRecord([&commands = root->context().commands](auto changes) {
      commands.recordAlertChanges(std::move(changes));
    });
    alerts->setZonesInside(
        [feeds](const std::string& tagId) { return feeds->zoneActivity().zonesOf(tagId); });
    // At the far end: nothing to its right moves it.
    window.statusBar()->addPermanentWidget(new velk::AlertsIndicator(*alerts));
  }
  // The live session's own timeline: a look back at the last minutes while recording goes on.
  const velk::LiveTimeline timeline = velk::attachLiveTimeline(window, root->context(), session);
  velk::addOpenAction(window);
  // Closing cuts a recording or the live output short: the operator is asked first.
  new velk::CloseGuard(window, [&root] {
    QStringList running;
    if (const velk::ChunkRecorder* recorder = root->recorder(); recorder && !recorder->failed())
      running << QStringLiteral("the recording to ") +
                     QString::fromStdString(recorder->path().filename().string());
    if (const velk::OperatorFeeds* feeds = root->context().feeds;
        feeds != nullptr && feeds->output().phase() == velk::LiveOutput::Phase::Publishing)
      running << QStringLiteral("the live output");
    return running;
  });
  window.show();

  auto* home = qobject_cast<velk::HomePage*>(window.rootPage());
  // The ports are listed from the start, so that a receiver (or the demo one) is already there to
  // connect to.
  if (home != nullptr) {
    if (port) home->preferPort(*port);
    home->scanPorts();
  }
  // A kiosk or a station: the port is connected as soon as it opens, without a click.
  if (port && !options.autoconnectDemo && (options.connect || velk::rememberedConnectOnStart()))
    root->connectWhenPresent(*port);
  if (options.autoconnectDemo && home != nullptr && root->demoPortName()) {
    home->selectPort(*root->demoPortName());
    home->connectSelectedPort();
  }
  if (options.openPage != "home") {
    window.pushNamed(QString::fromStdString(velk::routeOfPage(options.openPage)));
  }
  // Benchmarks of the screen read how late a 60 Hz timer on this thread fires.
  std::unique_ptr<velk::TimerLatenessProbe> latenessProbe;
  if (const char* file = std::getenv("VELK_TIMER_LATENESS_LOG"); file != nullptr && *file != '\0')
    latenessProbe = std::make_unique<velk::TimerLatenessProbe>(file);
  int screenshotResult = 0;
  if (options.screenshotFile) {
    velk::scheduleScreenshot(window, root->context().view, *options.screenshotFile,
                             options.screenshotAfterSeconds, &screenshotResult);
  }
  if (options.exportAfterSeconds && home != nullptr) {
    velk::scheduleExportAndQuit(*home, *options.exportAfterSeconds);
  }
  const int result = QApplication::exec();
  velk::rememberWindowPlace(window);
  // The page shown at the end is the one the next run opens.
  if (const QWidget* page = window.currentPage(); page != nullptr) {
    const std::string name = page->objectName().toStdString();
    if (name == "home" || name == "map" || name == "matrix" || name == "devices")
      velk::rememberPage(name);
  }
  // The session's last updates are committed when the root goes, after the window.
  std::cout << "Session kept in " << session.string() << "\n";
  return result != 0 ? result : screenshotResult;
}
