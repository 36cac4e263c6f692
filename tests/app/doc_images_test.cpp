// The README's pictures of the alerts list, of a look back and of the busy map, made from the
// simulated installation run through the real pipeline on a virtual clock. Nothing is written
// unless VELK_DOC_IMAGES names the directory to write them to (scripts/doc-images.sh does).
#include <gtest/gtest.h>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/alerts/alert_monitor.h"
#include "app/alerts/alerts_indicator.h"
#include "app/pages/map_page.h"
#include "app/playback/playback_controller.h"
#include "app/playback/playback_shell.h"
#include "app/shell/main_window.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/pipeline_host.h"
#include "app/shell/remembered_view.h"
#include "app/status/operator_status_bar.h"
#include "core/runtime/manual_loop.h"
#include "fake_pipeline_view.h"
#include "link/fake_port_backend.h"
#include "sim/scene_stream.h"

namespace velk {
namespace {

// 16 December 2026, 14:02:00 UTC: when the pictured session started.
constexpr std::int64_t kWallOrigin = 1'797'429'720'000'000;

// Fixture that runs the simulated installation without hardware or waiting. `feedFor` puts the
// stream's bytes into the pipeline's buffer, the host hands the resulting events to the models in
// `feeds`, and the pages draw from those models. Time is `loop`'s and moves only when a test
// advances it. The order of the members matters: later ones hold references to earlier ones and
// are destroyed first.
struct DocImages : ::testing::Test {
  QString out = qEnvironmentVariable("VELK_DOC_IMAGES");
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  ScreenMessages messages;
  test::FakePortBackend backend;
  QTemporaryDir dir;
  std::filesystem::path session = dir.filePath("live.velk").toStdString();
  Pipeline pipeline{loop, diagnostics, std::make_shared<DataBufferManager>(), SolverMode::Inline,
                    StoreLocation{session, SessionSync::Fast,
                                  RunDescription{"specified", "", RunClock::Wall, kWallOrigin, 0}}};
  ReceiverLink service{loop, diagnostics, backend, pipeline.buffer(),
                       [this] { pipeline.runFramePass(); }};
  test::FakePipelineView view;
  // Stays null until `SetUp`, because `host` takes its callback before `feeds`, which needs
  // `host`, exists. `TearDown` clears it again, since `feeds` is destroyed before `host` and a
  // late event must not reach it.
  OperatorFeeds* sinks = nullptr;
  PipelineHost host{loop,
                    loop,
                    PipelineHost::Delivery::AtOnce,
                    pipeline,
                    service,
                    diagnostics,
                    messages,
                    [this](const PipelineSnapshot&, const std::vector<OutputEvent>& events) {
                      if (sinks == nullptr) return;
                      for (const OutputEvent& event : events) {
                        tellSink(sinks->map(), event);
                        tellSink(sinks->devices(), event);
                        tellSink(sinks->zoneActivity(), event);
                      }
                    }};
  OperatorFeeds feeds{loop, host, view, diagnostics, messages, dir.filePath("site-frames.json")};
  AppContext context{loop, diagnostics, host, view, &feeds};
  sim::SceneStream stream{[] {
    sim::SceneConfig scene;
    scene.anchorCount = 6;
    scene.tagCount = 8;
    return scene;
  }()};

  void SetUp() override {
    // The skip returns from `SetUp` at once and the test's body does not run, so an ordinary test
    // run makes no directory and no picture.
    if (out.isEmpty()) GTEST_SKIP() << "VELK_DOC_IMAGES is not set";
    QDir().mkpath(out);
    view.host = &host;
    sinks = &feeds;
    // A zoom remembered from an earlier run would be restored when the map opens; without one the
    // map fits its content.
    rememberMapZoom(std::nullopt);
  }
  void TearDown() override { sinks = nullptr; }

  // Feeds the simulated receiver's bytes (`from`, else the fixture's installation) for `micros`.
  void feedFor(std::int64_t micros, sim::SceneStream* from = nullptr) {
    sim::SceneStream& source = from != nullptr ? *from : stream;
    // The end is counted from the loop's present time, so a second call carries on where the first
    // stopped. The chunk that crosses the end is still fed whole, so the clock can finish slightly
    // past it.
    const std::int64_t until = loop.now().count() + micros;
    while (loop.now().count() < until) {
      auto chunk = source.next();
      if (!chunk) break;
      // The clock moves to the chunk's time before its bytes are handled, so whatever reads the
      // time during the pass sees when they arrived. Tasks the pass posts are run before the next
      // chunk.
      loop.advanceTo(chunk->time);
      pipeline.buffer()->appendData(chunk->bytes);
      pipeline.runFramePass();
      loop.runUntilIdle();
    }
  }
  std::vector<std::string> tagIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, trail] : feeds.map().tags()) ids.push_back(id);
    return ids;
  }
  // The figures of now, laid out, as a second of the application's timers leaves them.
  static void settle(MainWindow& app) {
    if (auto* bar = qobject_cast<OperatorStatusBar*>(app.statusBar())) bar->sample();
    if (auto* map = qobject_cast<MapPage*>(app.currentPage())) map->refresh();
    // Laying out one widget can post new layout requests for others, so a single round may leave
    // sizes unsettled.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
  }
  void save(const QImage& image, const char* name) {
    // A failed assertion leaves only this helper: the test is marked as failed but carries on
    // after the call.
    ASSERT_TRUE(image.save(QDir(out).filePath(QLatin1String(name))));
    std::cout << "wrote " << QDir(out).filePath(QLatin1String(name)).toStdString() << "\n";
  }
};

TEST_F(DocImages, TheAlertsList) {
  backend.add("/dev/ttyUSB0");
  // The port only makes the application count as connected; `feedFor` writes to the pipeline's
  // buffer directly.
  service.connect("/dev/ttyUSB0");
  loop.runUntilIdle();
  ASSERT_TRUE(feeds.connectedPort());
  feedFor(30'000'000);
  const auto tags = tagIds();
  ASSERT_GE(tags.size(), 3u);
  feeds.names().set(tags[0], "forklift 2", std::nullopt);
  feeds.names().set(tags[1], "pallet jack", std::nullopt);
  MainWindow app{context};
  AlertMonitor monitor{feeds, [this] { return loop.now().count(); }};
  auto* indicator = new AlertsIndicator(monitor);
  app.statusBar()->addPermanentWidget(indicator);
  monitor.setThresholds(AlertThresholds{10.0, 10.0, 20, true});
  monitor.setForbiddenZones({"loading dock"});
  // The zones are answered by this function, not worked out from positions: the first tag is in
  // the forbidden zone wherever it walks.
  monitor.setZonesInside([first = tags[0]](const std::string& tag) {
    return tag == first ? std::vector<std::string>{"loading dock"} : std::vector<std::string>{};
  });
  monitor.check();
  DeviceRecordEvent low;
  low.timeMicros = loop.now().count();
  low.record.deviceId = tags[1];
  low.record.hwId = kTagHwId;
  // Battery values run to 255, so 38 is about 15 percent.
  low.record.sensorsData.vBat = 38;
  feeds.devices().onDeviceRecord(low);
  monitor.check();
  monitor.acknowledge(monitor.active().back());  // the battery seen to
  host.closePort();
  loop.runUntilIdle();
  // No bytes are fed while the clock moves, so at the last check every device has been silent for
  // at least 15 seconds.
  loop.advanceBy(Micros{15'000'000});
  monitor.check();

  app.resize(1060, 660);
  app.pushNamed("/map");
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  settle(app);
  QMenu* menu = indicator->menu();
  indicator->fillMenu();
  // The menu must have its final size before it is placed, as its width and height give the
  // position. Its bottom right corner goes to the indicator's top right: with that corner at
  // (1000, 630), a 300 by 200 menu opens at (700, 430).
  menu->ensurePolished();
  menu->adjustSize();
  const QPoint corner = indicator->mapTo(&app, QPoint(indicator->width(), 0));
  menu->popup(app.mapToGlobal(QPoint(corner.x() - menu->width(), corner.y() - menu->height())));
  QCoreApplication::processEvents();
  QImage shot = app.grab().toImage();
  QPainter painter(&shot);
  // A popup menu is a window of its own and is missing from the grab of `app`. It is painted in
  // where it really opened, which can differ from the place asked for if the screen's edge is
  // near.
  painter.drawImage(app.mapFromGlobal(menu->pos()), menu->grab().toImage());
  painter.end();
  menu->hide();
  save(shot, "alerts-list.png");
}

TEST_F(DocImages, ALookBack) {
  feedFor(45'000'000);
  ASSERT_TRUE(feeds.map().hasLayout());
  // The look back reads the session from its file, so what the store still holds has to be written
  // first.
  pipeline.store().flush();
  auto controller = std::make_unique<PlaybackController>(
      feeds.map(), std::make_unique<SessionMoments>(session, SessionReadLocking::Locked),
      session.string(), [this] { return feeds.map().layout(); });
  controller->setLiveClockOrigin(kWallOrigin);
  PlaybackController* shown = controller.get();
  // While looking back, the map's time is the controller's; at live it is the feeds'. The pointer
  // is valid only as long as `controller`, which is declared before the window and the shell and
  // so outlives both.
  context.mapClock = [shown, this] {
    return shown->atLive() ? feeds.nowMicros() : shown->mapNowMicros();
  };
  MainWindow app{context};
  PlaybackShell shell(app, *controller, diagnostics);
  app.resize(1060, 700);
  app.pushNamed("/map");
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  // Twelve seconds before the end, about 33 seconds into a session of 45.
  controller->seek(controller->durationMicros() - 12'000'000);
  ASSERT_TRUE(shell.lookBackBanner()->isVisible());
  settle(app);
  save(app.grab().toImage(), "look-back.png");
}

// The map of a busy installation, ten anchors and 32 tags, with a minute of trails: labels that
// would overlap left out, those drawn with a halo.
TEST_F(DocImages, TheBusyMap) {
  sim::SceneStream busy{[] {
    sim::SceneConfig scene;
    scene.anchorCount = 10;
    scene.tagCount = 32;
    return scene;
  }()};
  backend.add("/dev/ttyUSB0");
  service.connect("/dev/ttyUSB0");
  loop.runUntilIdle();
  ASSERT_TRUE(feeds.connectedPort());
  feeds.map().setTrailWindowMicros(60'000'000);
  feeds.map().setTrailFilter({});
  // Longer than the 60 second trail window, which leaves some 20 seconds for the start before the
  // minute shown.
  feedFor(80'000'000, &busy);
  // `view` is a fake, so the figures are copied once, after the feeding; copied earlier they would
  // not cover the whole run.
  view.statusFigures = pipeline.status();  // the status bar's figures, as the pipeline has them
  ASSERT_TRUE(feeds.map().hasLayout());
  ASSERT_EQ(tagIds().size(), 32u);
  MainWindow app{context};
  app.resize(1280, 800);
  app.pushNamed("/map");
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  auto* map = qobject_cast<MapPage*>(app.currentPage());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->trailSeconds()->value(), 60);
  settle(app);
  // A minute of 32 trails is drawn anew a slice per display frame: the picture is grabbed once
  // every slice is drawn.
  for (int frame = 0; frame < 400; ++frame) {
    map->view()->prepareFrame();
    QCoreApplication::processEvents();
  }
  settle(app);
  save(app.grab().toImage(), "map-busy.png");
}

}  // namespace
}  // namespace velk
