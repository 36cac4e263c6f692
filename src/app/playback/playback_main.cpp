/*
 * Builds the two settings in which a session's timeline is used. runPlayback() turns a recording
 * into a session file if needed, opens it, builds the pages over an empty in-memory store and lets
 * the controller's moments drive the map, zone events and alerts until the event loop ends.
 * attachLiveTimeline() instead adds a controller and a shell to a window that is already live,
 * reading the file being written. Both set the context's mapClock, so that the map's sense of now
 * follows the moment shown.
 */
#include "app/playback/playback_main.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <iostream>

#include "app/alerts/alert_monitor.h"
#include "app/alerts/alerts_indicator.h"
#include "app/map/site_frame_store.h"
#include "app/map/trail_filter_memory.h"
#include "app/pages/home_page.h"
#include "app/playback/installation_zones.h"
#include "app/playback/playback_alerts.h"
#include "app/playback/playback_zone_events.h"
#include "app/playback/recording_import.h"
#include "app/playback/track_summary.h"
#include "app/shell/app_root.h"
#include "app/shell/main_window.h"
#include "app/shell/scripted_run.h"
#include "app/widgets/app_bar.h"
#include "core/store/session_reader.h"

namespace velk {

// Expects playFile to be set. Returns 2 when the file does not exist, 1 when it cannot be
// processed or opened, and otherwise the result of the event loop or the screenshot.
int runPlayback(const AppOptions& options) {
  std::filesystem::path file(*options.playFile);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::cerr << "velk: --play " << file.string() << ": no such file\n";
    return 2;
  }
  if (!looksLikeSessionFile(file)) {
    std::cout << "Processing the recording " << file.string() << " into a session file\n";
    // The zones the live session would have watched: the zone file's, else the installation's.
    const auto zoneFile = zonesOfOptions(options);
    // The pointer is null when the result holds its other alternative; the zones saved for the
    // installation are then used, as when no zone file is given.
    const auto* zones = std::get_if<std::optional<ZoneSet>>(&zoneFile);
    NullDiagnostics quiet;
    const InstallationZones installation(SiteFrameStore::defaultFile(),
                                         zones != nullptr ? *zones : std::nullopt, quiet);
    const std::optional<std::filesystem::path> session =
        importRecording(nullptr, file, [&installation](const std::vector<LocatedAnchor>& layout) {
          return installation.inSurveyOf(layout);
        });
    if (!session) return 1;
    std::cout << "Session written to " << session->string() << "\n";
    // From here on the session file stands in for the recording, in the title and messages as well
    // as for reading.
    file = *session;
  }
  std::unique_ptr<SessionMoments> moments;
  try {
    moments = std::make_unique<SessionMoments>(file);
  } catch (const std::exception& error) {
    std::cerr << "velk: " << error.what() << "\n";
    return 1;
  }
  if (moments->estimatedTimes()) {
    std::cout << file.string()
              << " was written before cycle times were kept: it plays by cycle order, 80 ms a "
                 "cycle\n";
  }

  // The pages and their feeds, over a table in memory that nothing fills: what they show comes
  // from the session.
  AppOptions liveOptions = options;
  liveOptions.playFile.reset();
  std::unique_ptr<AppRoot> root;
  try {
    root = std::make_unique<AppRoot>(liveOptions, StoreLocation{});
  } catch (const std::exception& error) {
    std::cerr << "velk: " << error.what() << "\n";
    return 1;
  }
  AppContext& live = root->context();
  // The objects below refer to one another by reference, so their order of declaration counts: the
  // window goes first at the end, then the alerts and zone events, the context and the controller,
  // and last the root that owns the map.
  PlaybackController controller(live.feeds->map(), std::move(moments), file.string());
  AppContext context{live.loop, live.diagnostics, live.commands, controller.view(), live.feeds, {}};
  context.mapClock = [&controller] { return controller.mapNowMicros(); };
  context.playback = true;
  TrackSummary summary(file.string());
  context.trackSummary = &summary;
  // The zone crossings and the alerts the session stored, shown as the moment moves.
  std::unique_ptr<PlaybackZoneEvents> zoneEvents;
  std::unique_ptr<PlaybackAlerts> alerts;
  // A failure here does not stop playback. Whatever was not built stays null and is skipped below;
  // zone events already read are kept even if the alerts then fail.
  try {
    SessionReader reader(file);
    zoneEvents = std::make_unique<PlaybackZoneEvents>(controller.moments(), reader.zoneEvents());
    alerts = std::make_unique<PlaybackAlerts>(controller.moments(), reader.alertEvents());
  } catch (const std::exception& error) {
    std::cerr << "velk: the zone events and alerts of " << file.string()
              << " cannot be read: " << error.what() << "\n";
  }
  const auto showZoneEvents = [&] {
    if (zoneEvents && live.feeds != nullptr)
      zoneEvents->showUpTo(live.feeds->zoneActivity(), controller.timeMicros(),
                           controller.mapNowMicros() - controller.timeMicros());
  };
  QObject::connect(&controller, &PlaybackController::momentChanged, showZoneEvents);
  // The controller showed its first moment in its constructor, before this connection existed, so
  // the zone events for it are brought up by hand.
  showZoneEvents();

  std::optional<TrailFilterMemory> trailFilter;
  if (live.feeds != nullptr) trailFilter.emplace(live.feeds->map());
  MainWindow window(context);
  window.setWindowTitle(playbackWindowTitle(file));
  window.resize(1060, 700);
  // The shell is a child of the window yet lives on the stack. Being declared after the window, it
  // is destroyed first and drops out of the window's children, so it is not deleted twice.
  PlaybackShell shell(window, controller, live.diagnostics, &summary);
  shell.setZonesInUse([&live] {
    return live.feeds == nullptr
               ? std::vector<Zone>{}
               : live.feeds->zones().inSurvey(live.feeds->map().siteSettings().frame);
  });
  // After the shell's moment on the status bar, at the far end as in the live window: the
  // moment's changing width never moves it.
  if (alerts && live.feeds != nullptr) {
    auto* monitor = new AlertMonitor(*live.feeds, {}, &window);
    const auto showAlerts = [&controller, monitor, shown = alerts.get()] {
      shown->showUpTo(*monitor, controller.timeMicros());
    };
    showAlerts();
    QObject::connect(&controller, &PlaybackController::momentChanged, monitor, showAlerts);
    window.statusBar()->addPermanentWidget(new AlertsIndicator(*monitor));
  }
  addOpenAction(window);
  // Done once the listeners are connected, so alerts and zone events follow the jump. 2.5 seconds
  // becomes 2,500,000 microseconds, and seek() holds a time past the end to the end.
  if (options.playAtSeconds) {
    controller.seek(static_cast<std::int64_t>(*options.playAtSeconds * 1e6));
  }
  window.show();
  if (options.openPage != "home") {
    window.pushNamed(QString::fromStdString(routeOfPage(options.openPage)));
  }
  if (options.autoplaySpeed) {
    // A speed that is not among speeds() is ignored, and playback then runs at the initial speed
    // of 1.
    controller.setSpeed(*options.autoplaySpeed);
    controller.play();
  }
  // Handed over by address, so it has to stay in scope until the event loop returns. It decides
  // the exit code only when exec() itself returned 0.
  int screenshotResult = 0;
  if (options.screenshotFile) {
    scheduleScreenshot(window, controller.view(), *options.screenshotFile,
                       options.screenshotAfterSeconds, &screenshotResult);
  }
  const int result = QApplication::exec();
  return result != 0 ? result : screenshotResult;
}

QString playbackWindowTitle(const std::filesystem::path& file) {
  return QStringLiteral("%1 \u2014 playback \u2014 velk")
      .arg(QString::fromStdString(file.filename().string()));
}

void addOpenAction(QMainWindow& window) {
  auto* home = window.findChild<HomePage*>();
  if (home == nullptr) return;
  auto* bar = home->findChild<AppBar*>();
  if (bar == nullptr) return;
  QPushButton* open = bar->addAction(QStringLiteral("Open…"), [&window] {
    const QString file = QFileDialog::getOpenFileName(
        &window, QStringLiteral("Open a session or a recording"), QString(),
        QStringLiteral("Sessions and recordings (*.velk *.cap *.bin *.rec);;All files (*)"));
    if (file.isEmpty()) return;
    // The detached process outlives this one. The path is an argument of its own, so spaces in it
    // need no quoting.
    QProcess::startDetached(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--play"), file});
  });
  open->setObjectName(QStringLiteral("open"));
  open->setToolTip(QStringLiteral("Play a session file or a recording in a window of its own"));
}

LiveTimeline attachLiveTimeline(QMainWindow& window, AppContext& context,
                                const std::filesystem::path& session) {
  LiveTimeline timeline;
  if (context.feeds == nullptr) return timeline;
  std::unique_ptr<SessionMoments> moments;
  // A session that cannot be read back costs only the timeline: the reason is logged, an empty
  // LiveTimeline is returned and the live run goes on.
  try {
    // The writer is this process: read with SQLite's locks, as of its last commit.
    moments = std::make_unique<SessionMoments>(session, SessionReadLocking::Locked);
  } catch (const std::exception& error) {
    context.diagnostics.writeLine(std::string("timeline not available: ") + error.what());
    return timeline;
  }
  OperatorFeeds& feeds = *context.feeds;
  const PipelineView& view = context.view;
  timeline.controller = std::make_unique<PlaybackController>(
      feeds.map(), std::move(moments), session.string(), [&view] {
        // Empty until the pipeline has a layout; goLive() then leaves the map's layout as it is.
        const auto layout = view.layout();
        return layout ? layout->locatedInSurveyOrder() : std::vector<LocatedAnchor>{};
      });
  // The map's events carry the event loop's clock, which started at this wall-clock time.
  timeline.controller->setLiveClockOrigin(
      QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000 - feeds.nowMicros());
  // The raw pointer stays valid when the LiveTimeline is moved, since only the unique_ptr changes
  // place. The caller must keep the controller for as long as mapClock or the shell may use it.
  PlaybackController* controller = timeline.controller.get();
  // At now the map runs on the event loop's clock. Looking back, it runs on the moment's time
  // shifted to that same clock, so the ages of points come out as they were then.
  context.mapClock = [controller, &feeds] {
    return controller->atLive() ? feeds.nowMicros() : controller->mapNowMicros();
  };
  // The window owns the shell as its parent. Without a summary no report is offered here.
  timeline.shell = new PlaybackShell(window, *controller, context.diagnostics);
  return timeline;
}

}  // namespace velk
