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
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

namespace velk {
namespace {

// What the command line asks, checked before a window can open.
struct StartRequest {
  AppOptions options;
  std::optional<ZoneSet> zones;         // --zones
  std::optional<WatchAddress> watched;  // --watch
};

// The options, the zone file and the watch's address, each checked as a bad option is: a
// problem is said and ends the run (its status returned) before a window opens.
std::variant<StartRequest, int> readCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = parseAppOptions(args);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "velk: " << *problem << "\n\n" << appUsage();
    return 2;
  }
  StartRequest request{std::get<AppOptions>(parsed), std::nullopt, std::nullopt};
  const AppOptions& options = request.options;
  if (options.help) {
    std::cout << appUsage();
    return 0;
  }
  if (options.version) {
    // Without a display: an installed package is checked from a terminal or a script.
    std::cout << versionLine("velk") << "\n";
    return 0;
  }
  if (const auto problem = recordTargetProblem(options)) {
    std::cerr << "velk: " << *problem << "\n";
    return 2;
  }
  // A zone file that cannot be used stops the run before a window opens, as a bad option does.
  const auto zoneFile = zonesOfOptions(options);
  if (const auto* problem = std::get_if<std::string>(&zoneFile)) {
    std::cerr << "velk: " << *problem << "\n";
    return 2;
  }
  request.zones = std::get<std::optional<ZoneSet>>(zoneFile);
  // A watch's URL and its companions are checked before a window can open, as other options are.
  if (options.watchUrl) {
    const WatchAddressResult resolved = resolveWatchAddress(*options.watchUrl, options.mqtt);
    if (!resolved.address) {
      std::cerr << "velk: " << resolved.error << "\n";
      return 2;
    }
    request.watched = resolved.address;
  }
  return request;
}

// What the last runs left (page, trail, positioning, port, live output), where the command line
// does not say; what it says is remembered for later runs. Returns the receiver's port to prefer:
// --port, else the one connected last.
std::optional<std::string> applyRememberedChoices(AppOptions& options) {
  // The page and the trail of the last run, unless the command line names them.
  if (!options.openPageGiven) options.openPage = rememberedPage();
  if (!options.trailSeconds) options.trailSeconds = rememberedTrailSeconds();
  // The mode given is remembered for later runs; without one, the remembered one is used.
  if (options.positioning) {
    rememberPositioning(*options.positioning);
  } else {
    options.positioning = rememberedPositioning();
  }
  // The receiver's port: --port, else the one connected last; --port is remembered for later.
  if (options.port) {
    rememberPort(*options.port, /*named=*/true);
  } else if (rememberedPortIsNamed()) {
    // A port given by its path before is opened the same way again.
    options.port = rememberedPort();
  }
  // The live output as it was left, unless the command line sets it.
  const MqttOptionText& given = options.mqtt;
  if (!given.url && !given.prefix && !given.qos && !given.caFile && !given.credentialsFile) {
    if (const auto remembered = rememberedLiveOutput()) options.mqtt = *remembered;
  }
  return options.port ? options.port : rememberedPort();
}

// A new session file in `directory` (created if need be), named by the local time.
std::filesystem::path newSessionIn(const std::filesystem::path& directory) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  const QDateTime now = QDateTime::currentDateTime();
  const QDate day = now.date();
  const QTime time = now.time();
  return std::filesystem::path(newSessionFileName(directory.string(), day.year(), day.month(),
                                                  day.day(), time.hour(), time.minute(),
                                                  time.second()));
}

// The table lives in a session file that outlives the run: a crash or a closed window loses at
// most the open cycle, and the file can be exported later. --session, else a new one among the
// app's sessions.
std::filesystem::path sessionOf(const AppOptions& options) {
  if (options.sessionFile) return *options.sessionFile;
  return newSessionIn(
      std::filesystem::path(
          QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()) /
      "sessions");
}

// The app's parts on `session`; a session another writer holds is offered to be replaced by a
// new one beside it (`session` becomes the one opened). A failure ends the run: its status.
std::variant<std::unique_ptr<AppRoot>, int> openRoot(const AppOptions& options,
                                                     std::filesystem::path& session) {
  for (;;) {
    try {
      // A live session cannot be recorded again: every commit waits for the disk.
      return std::make_unique<AppRoot>(options, StoreLocation{session, SessionSync::Durable});
    } catch (const SessionBusyError& error) {
      // Another writer holds the file: a new session beside it, if the user wants one.
      std::cerr << "velk: " << error.what() << "\n";
      const std::optional<std::filesystem::path> other =
          askForAnotherSession(QString::fromStdString(error.what()),
                               newSessionIn(std::filesystem::absolute(session).parent_path()));
      if (!other) return 2;
      session = *other;
    } catch (const std::exception& error) {
      std::cerr << "velk: " << error.what() << "\n";
      return 1;
    }
  }
}

// The status bar names the session file (from the pipeline's store) and shows the recording.
void addRecordingIndicator(MainWindow& window, const AppRoot& root) {
  if (const ChunkRecorder* recorder = root.recorder()) {
    window.statusBar()->addPermanentWidget(new RecordingIndicator(*recorder));
  }
}

// Tag lost, anchor silent, battery low, a tag in a forbidden zone: red on the status bar until
// acknowledged, and on the live output.
void addAlerts(MainWindow& window, AppRoot& root) {
  OperatorFeeds* feeds = root.context().feeds;
  if (feeds == nullptr) return;
  auto* alerts = new AlertMonitor(*feeds, {}, &window);
  // Recorded in the session, so that its playback shows them.
  alerts->setRecord([&commands = root.context().commands](auto changes) {
    commands.recordAlertChanges(std::move(changes));
  });
  alerts->setZonesInside(
      [feeds](const std::string& tagId) { return feeds->zoneActivity().zonesOf(tagId); });
  // At the far end: nothing to its right moves it.
  window.statusBar()->addPermanentWidget(new AlertsIndicator(*alerts));
}

// Closing cuts a recording or the live output short: the operator is asked first.
void guardClose(MainWindow& window, AppRoot& root) {
  new CloseGuard(window, [&root] {
    QStringList running;
    if (const ChunkRecorder* recorder = root.recorder(); recorder && !recorder->failed())
      running << QStringLiteral("the recording to ") +
                     QString::fromStdString(recorder->path().filename().string());
    if (const OperatorFeeds* feeds = root.context().feeds;
        feeds != nullptr && feeds->output().phase() == LiveOutput::Phase::Publishing)
      running << QStringLiteral("the live output");
    return running;
  });
}

// The ports are listed from the start, so that a receiver (or the demo one) is already there to
// connect to; a kiosk or a station connects its port as soon as it opens, without a click.
void connectAtStart(MainWindow& window, AppRoot& root, const AppOptions& options,
                    const std::optional<std::string>& port) {
  auto* home = qobject_cast<HomePage*>(window.rootPage());
  if (home != nullptr) {
    if (port) home->preferPort(*port);
    home->scanPorts();
  }
  if (port && !options.autoconnectDemo && (options.connect || rememberedConnectOnStart()))
    root.connectWhenPresent(*port);
  if (options.autoconnectDemo && home != nullptr && root.demoPortName()) {
    home->selectPort(*root.demoPortName());
    home->connectSelectedPort();
  }
}

// A screenshot or an export after a while, for scripts and the docs' images.
void scheduleScriptedActions(MainWindow& window, AppRoot& root, const AppOptions& options,
                             int* screenshotResult) {
  if (options.screenshotFile) {
    scheduleScreenshot(window, root.context().view, *options.screenshotFile,
                       options.screenshotAfterSeconds, screenshotResult);
  }
  auto* home = qobject_cast<HomePage*>(window.rootPage());
  if (options.exportAfterSeconds && home != nullptr) {
    scheduleExportAndQuit(*home, *options.exportAfterSeconds);
  }
}

// Benchmarks of the screen read how late a 60 Hz timer on this thread fires.
std::unique_ptr<TimerLatenessProbe> latenessProbeOfEnvironment() {
  if (const char* file = std::getenv("VELK_TIMER_LATENESS_LOG"); file != nullptr && *file != '\0')
    return std::make_unique<TimerLatenessProbe>(file);
  return nullptr;
}

// Where the window was and the page shown at the end: what the next run opens.
void rememberAtExit(const MainWindow& window) {
  rememberWindowPlace(window);
  if (const QWidget* page = window.currentPage(); page != nullptr) {
    const std::string name = page->objectName().toStdString();
    if (name == "home" || name == "map" || name == "matrix" || name == "devices")
      rememberPage(name);
  }
}

// The live app: the session, its parts, the window and what hangs on it, in the order they are
// built; the parts go in the reverse order, the session's last updates committed when the root
// goes, after the window.
int runLive(StartRequest request) {
  AppOptions& options = request.options;
  const std::optional<std::string> port = applyRememberedChoices(options);
  std::filesystem::path session = sessionOf(options);
  auto opened = openRoot(options, session);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  AppRoot& root = *std::get<std::unique_ptr<AppRoot>>(opened);
  if (const auto log = root.logFile()) {
    std::cout << "Diagnostic lines go to " << log->string() << " (\"log\" on the status bar)\n";
  }
  if (request.zones && root.context().feeds != nullptr)
    root.context().feeds->useZoneFile(*request.zones);
  // The tags whose trails the map draws, as the operator left them.
  std::optional<TrailFilterMemory> trailFilter;
  if (root.context().feeds != nullptr) trailFilter.emplace(root.context().feeds->map());

  MainWindow window(root.context());
  // Where the operator left it, else the first size fitted to the screen.
  restoreWindowPlace(window, QSize(1060, 660));
  addRecordingIndicator(window, root);
  addAlerts(window, root);
  // The live session's own timeline: a look back at the last minutes while recording goes on.
  const LiveTimeline timeline = attachLiveTimeline(window, root.context(), session);
  addOpenAction(window);
  guardClose(window, root);
  window.show();

  connectAtStart(window, root, options, port);
  if (options.openPage != "home") {
    window.pushNamed(QString::fromStdString(routeOfPage(options.openPage)));
  }
  const std::unique_ptr<TimerLatenessProbe> latenessProbe = latenessProbeOfEnvironment();
  int screenshotResult = 0;
  scheduleScriptedActions(window, root, options, &screenshotResult);
  const int result = QApplication::exec();
  rememberAtExit(window);
  std::cout << "Session kept in " << session.string() << "\n";
  return result != 0 ? result : screenshotResult;
}

}  // namespace
}  // namespace velk

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a session or recording write fail with an error that is
  // shown, instead of killing the application without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  std::variant<velk::StartRequest, int> read = velk::readCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&read)) return *status;
  velk::StartRequest& request = std::get<velk::StartRequest>(read);

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velk"));
  if (request.watched) return velk::runWatch(request.options, *request.watched);
  if (request.options.playFile) return velk::runPlayback(request.options);
  return velk::runLive(std::move(request));
}
