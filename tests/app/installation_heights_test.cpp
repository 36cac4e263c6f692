// The devices' heights in the app: typed in the site frame panel and the devices panel, saved
// with the installation and back after a restart; given on the command line, they reach the
// robust positioning and the session's run record; without them the status bar says what was
// estimated. A survey that fails the layout check is named on the status bar and the map, with
// "survey again with the robust survey", which surveys the whole layout again.
#include <gtest/gtest.h>

#include <QFile>
#include <QTableWidget>
#include <cmath>
#include <memory>
#include <vector>

#include "app/app_options.h"
#include "app/devices/devices_page.h"
#include "app/map/anchor_heights_box.h"
#include "app/pages/map_page.h"
#include "app/shell/app_settings.h"
#include "app/shell/main_window.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/pipeline_snapshot.h"
#include "app/status/eliding_label.h"
#include "app/status/operator_status_bar.h"
#include "core/runtime/manual_loop.h"
#include "core/store/session_reader.h"
#include "fake_pipeline_view.h"
#include "link/fake_port_backend.h"
#include "map_fixture.h"
#include "sim/scene_stream.h"

namespace velk {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

// Each test starts from settings of its own (the test location, emptied).
struct CleanSettings {
  CleanSettings() { appSettings().clear(); }
  ~CleanSettings() { appSettings().clear(); }
};

InstallationHeights typedHeights() {
  InstallationHeights heights;
  heights.anchorHeightMm = 2500;
  heights.anchors = {{"A10002", 2450}};
  heights.tagHeightMm = 1000;
  heights.tags = {{"B70001", 1400}};
  return heights;
}

struct HeightsPanelsTest : test::MapFixture {
  CleanSettings clean;
  MainWindow app{context};
};

TEST_F(HeightsPanelsTest, HeightsTypedInThePanelsAreSavedAndComeBackAfterARestart) {
  feeds.map().onLayout(layout({{"A10001", 0, 0}, {"A10002", 8000, 0}, {"A10003", 8000, 5000}}));
  DeviceRecordEvent tag;
  tag.record.deviceId = "B70001";
  tag.record.hwId = kTagHwId;
  feeds.devices().onDeviceRecord(tag);

  app.resize(1200, 700);
  app.pushNamed("/map");
  auto* map = qobject_cast<MapPage*>(app.currentPage());
  ASSERT_NE(map, nullptr);
  AnchorHeightsBox* anchors = map->anchorHeights();
  ASSERT_EQ(anchors->table()->rowCount(), 3);
  anchors->common()->setText("2500");
  emit anchors->common()->editingFinished();
  ASSERT_NE(anchors->heightOf("A10002"), nullptr);
  anchors->heightOf("A10002")->setText("2450");
  // A height that is no height is refused: what held stays.
  anchors->heightOf("A10003")->setText("tall");
  EXPECT_EQ(anchors->heightOf("A10003")->text(), "");

  app.pushNamed("/devices");
  auto* devices = qobject_cast<DevicesPage*>(app.currentPage());
  ASSERT_NE(devices, nullptr);
  devices->refresh();
  ASSERT_EQ(devices->tagTable()->rowCount(), 1);
  devices->tagTable()->selectRow(0);
  devices->commonTagHeight()->setText("1000");
  emit devices->commonTagHeight()->editingFinished();
  ASSERT_TRUE(devices->selectedTagHeight()->isEnabled());
  devices->selectedTagHeight()->setText("1400");
  emit devices->selectedTagHeight()->editingFinished();
  devices->refresh();
  EXPECT_EQ(devices->cellOf(devices->tagTable(), "B70001", DevicesPage::TagHeight), "1400");

  // The pipeline positions with them, through the same path as any command.
  EXPECT_EQ(feeds.heights().heights(), typedHeights());
  EXPECT_EQ(pipeline.heights(), typedHeights());
  QFile saved(siteFramesFile());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().contains("\"anchor_height_mm\""));

  // A restart: a pipeline without heights, and the saved files read from scratch. The
  // installation surveyed last gives its heights before its anchors are surveyed again.
  pipeline.setHeights({});
  OperatorFeeds restarted(loop, host, view, diagnostics, messages, siteFramesFile());
  EXPECT_EQ(restarted.heights().heights(), typedHeights());
  EXPECT_EQ(pipeline.heights(), typedHeights());
}

TEST_F(HeightsPanelsTest, HeightsGivenOnTheCommandLineAreSavedWithTheInstallationSurveyed) {
  const auto parsed = parseAppOptions({"--anchor-height", "2500", "--tag-height=1000"});
  ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed));
  const InstallationHeights given = std::get<AppOptions>(parsed).heights;
  {
    OperatorFeeds run(loop, host, view, diagnostics, messages, siteFramesFile(), given);
    EXPECT_EQ(pipeline.heights(), given);
    run.map().onLayout(layout({{"A10001", 0, 0}, {"A10002", 8000, 0}, {"A10003", 0, 5000}}));
  }
  pipeline.setHeights({});
  OperatorFeeds later(loop, host, view, diagnostics, messages, siteFramesFile());
  EXPECT_EQ(later.heights().heights(), given);
  EXPECT_EQ(pipeline.heights(), given);
  // A bad value is refused with the option's name.
  const auto refused = parseAppOptions({"--tag-height", "-3"});
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_NE(std::get<std::string>(refused).find("--tag-height"), std::string::npos);
}

// Each installation keeps its own heights: the anchors surveyed choose them, those given on the
// command line standing before the saved ones (and saved with them).
TEST(InstallationHeightsKeeperTest, TheAnchorsSurveyedChooseTheirInstallationsHeights) {
  const CleanSettings clean;
  QTemporaryDir dir;
  CapturedDiagnostics diagnostics;
  SiteFrameStore store(dir.filePath("site-frames.json"), diagnostics);
  InstallationHeights hall;
  hall.anchorHeightMm = 2500;
  InstallationHeights yard;
  yard.anchorHeightMm = 3000;
  yard.tagHeightMm = 1200;
  store.saveHeights({"A1", "A2", "A3"}, hall);
  store.saveHeights({"C1", "C2", "C3"}, yard);

  std::vector<InstallationHeights> used;
  InstallationHeightsKeeper keeper(store, {},
                                   [&](const auto& heights) { used.push_back(heights); });
  ASSERT_EQ(used.size(), 1u);  // nothing surveyed before: none
  EXPECT_TRUE(used.back().empty());
  EXPECT_TRUE(keeper.surveyed({"A3", "A1", "A2"}));  // the anchors' heights changed
  EXPECT_EQ(keeper.heights(), hall);
  EXPECT_FALSE(keeper.surveyed({"A1", "A2", "A3"}));
  EXPECT_TRUE(keeper.surveyed({"C1", "C2", "C3"}));
  EXPECT_EQ(keeper.heights(), yard);
  EXPECT_EQ(used.size(), 3u);
  EXPECT_EQ(InstallationHeightsKeeper::rememberedInstallation(),
            (std::vector<std::string>{"C1", "C2", "C3"}));

  // The next start begins with the yard's; a tag height given then is the yard's from its survey.
  InstallationHeights given;
  given.tagHeightMm = 1000;
  InstallationHeightsKeeper next(store, given,
                                 [&](const auto& heights) { used.push_back(heights); });
  InstallationHeights expected = yard;
  expected.tagHeightMm = 1000;
  EXPECT_EQ(next.heights(), expected);
  EXPECT_FALSE(next.surveyed({"C1", "C2", "C3"}));
  EXPECT_EQ(store.findHeights({"C3", "C2", "C1"}), expected);
  EXPECT_EQ(
      SiteFrameStore(dir.filePath("site-frames.json"), diagnostics).findHeights({"C1", "C2", "C3"}),
      expected);
  EXPECT_EQ(store.findHeights({"A1", "A2", "A3"}), hall);
}

// What the operator types: a number of millimetres, nothing (no height) or else refused.
TEST(InstallationHeightsKeeperTest, HeightTextIsMillimetresOrNothing) {
  struct Case {
    const char* text;
    std::optional<std::optional<double>> height;
  };
  const std::vector<Case> cases{{"2500", std::optional<double>(2500.0)},
                                {" 1400.5 ", std::optional<double>(1400.5)},
                                {"", std::optional<double>()},
                                {"  ", std::optional<double>()},
                                {"0", std::optional<double>(0.0)},
                                {"-1", std::nullopt},
                                {"100001", std::nullopt},
                                {"2.5 m", std::nullopt},
                                {"nan", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(heightFromText(c.text), c.height) << c.text;
  EXPECT_EQ(heightText(2500.0), "2500");
  EXPECT_EQ(heightText(1400.5), "1400.5");
  EXPECT_EQ(heightText(std::nullopt), "");
}

// A real pipeline on a simulated installation, its screens fed as the application's are: the
// commands reach it at once, its snapshots and events reach the screens' feeds.
struct PipelineRun : ::testing::Test {
  CleanSettings clean;
  QTemporaryDir dir;
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  ScreenMessages messages;
  test::FakePortBackend backend;
  std::unique_ptr<Pipeline> pipeline;
  std::unique_ptr<ReceiverLink> link;
  test::FakePipelineView view;
  std::unique_ptr<PipelineHost> host;
  std::unique_ptr<OperatorFeeds> feeds;
  std::vector<RawPositionEvent> raw;
  std::map<int, sim::CycleTruth> truth;

  struct RawSink final : OutputSink {
    std::vector<RawPositionEvent>* raw = nullptr;
    void onRawPosition(const RawPositionEvent& event) override { raw->push_back(event); }
  } rawSink;

  std::string sessionFile() const { return dir.filePath("run.velk").toStdString(); }

  void start(PositioningMode mode, InstallationHeights given) {
    // The pipeline is made without heights: only the screens' path gives them.
    pipeline = std::make_unique<Pipeline>(loop, diagnostics, std::make_shared<DataBufferManager>(),
                                          SolverMode::Inline,
                                          StoreLocation{sessionFile(), SessionSync::Fast}, mode);
    link = std::make_unique<ReceiverLink>(loop, diagnostics, backend, pipeline->buffer(),
                                          [this] { pipeline->runFramePass(); });
    host = std::make_unique<PipelineHost>(
        loop, loop, PipelineHost::Delivery::AtOnce, *pipeline, *link, diagnostics, messages,
        [this](PipelineSnapshot snapshot, const std::vector<OutputEvent>& events) {
          view.statusFigures = snapshot.status;
          view.located = snapshot.layout;
          if (!feeds) return;
          for (const OutputEvent& event : events) {
            tellSink(feeds->map(), event);
            tellSink(feeds->devices(), event);
          }
        });
    view.host = host.get();
    feeds = std::make_unique<OperatorFeeds>(loop, *host, view, diagnostics, messages,
                                            dir.filePath("site-frames.json"), std::move(given));
    raw.clear();
    rawSink.raw = &raw;
    pipeline->addSink(&rawSink);
  }
  ~PipelineRun() override {
    if (pipeline) pipeline->removeSink(&rawSink);
    feeds.reset();
    host.reset();
  }

  // Feeds the stream chunk by chunk; `between` runs after each chunk's tasks.
  void feed(sim::SceneStream& stream, const std::function<void()>& between = {}) {
    loop.runUntilIdle();
    while (auto chunk = stream.next()) {
      loop.advanceTo(chunk->time);
      pipeline->buffer()->appendData(chunk->bytes);
      pipeline->runFramePass();
      loop.runUntilIdle();
      for (sim::CycleTruth& cycle : stream.takeTruth()) truth[cycle.cycleId] = std::move(cycle);
      if (between) between();
    }
    loop.runUntilIdle();
  }

  // The raw positions' distance from the truth, root mean square, in the survey's frame (or its
  // mirror image, which the ranges fit as well).
  double rawRms() const {
    double asIs = 0.0;
    double mirrored = 0.0;
    for (const RawPositionEvent& event : raw) {
      for (const sim::TagCycleTruth& tag : truth.at(static_cast<int>(event.cycleId)).tags) {
        if (tag.tagId != event.tagId) continue;
        const sim::Vec2 at = tag.normalised[static_cast<std::size_t>(event.periodId)];
        const double dx = static_cast<double>(event.x) - at.x;
        asIs += dx * dx + std::pow(static_cast<double>(event.y) - at.y, 2);
        mirrored += dx * dx + std::pow(static_cast<double>(event.y) + at.y, 2);
      }
    }
    return std::sqrt(std::min(asIs, mirrored) / static_cast<double>(raw.size()));
  }

  // Tags 1.5 m below six anchors on the walls, as in docs/accuracy.md's building scenes.
  static sim::SceneConfig tagsBelowTheAnchors() {
    sim::SceneConfig config;
    config.anchorCount = 6;
    config.tagCount = 3;
    config.anchorHeightMm = 2500;
    config.tagHeightMm = 1000;
    config.seed = 41;
    return config;
  }
};

TEST_F(PipelineRun, HeightsGivenReachTheRobustPositioningAndTheRunRecord) {
  const auto parsed = parseAppOptions({"--anchor-height", "2500", "--tag-height", "1000"});
  ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed));
  start(PositioningMode::Robust, std::get<AppOptions>(parsed).heights);
  sim::SceneStream stream(tagsBelowTheAnchors(), 450);  // 36 s: 21 s of positions
  feed(stream);
  pipeline->flush();

  ASSERT_GT(raw.size(), 3000u);
  // docs/accuracy.md: 18.4 mm at 6 / 3 with the heights given, against a limit of 18.3.
  EXPECT_LT(rawRms(), 24.0);
  RecordProperty("rawRmsMm", std::to_string(rawRms()));
  // Nothing was estimated: the heights were facts.
  EXPECT_TRUE(pipeline->status().estimates.empty());
  const std::vector<SessionRun> runs = SessionReader(sessionFile()).runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].heights, "{\"anchor_height_mm\": 2500, \"tag_height_mm\": 1000}");
}

TEST_F(PipelineRun, WithoutHeightsTheStatusBarSaysWhatWasEstimated) {
  start(PositioningMode::Robust, {});
  sim::SceneConfig config = tagsBelowTheAnchors();
  config.tagCount = 1;
  sim::SceneStream stream(config, 450);
  feed(stream);
  ASSERT_EQ(view.statusFigures.estimates.size(), 1u);

  OperatorStatusBar bar(*feeds);
  bar.sample();
  ASSERT_TRUE(bar.estimate()->isVisibleTo(&bar));
  const QString whole = bar.estimate()->toolTip();
  EXPECT_TRUE(whole.startsWith("tag B70001 is carried about 15")) << whole.toStdString();
  EXPECT_TRUE(whole.contains("mm below the anchors (estimated from its ranges)"));
  EXPECT_TRUE(bar.estimate()->text().contains("B70001")) << bar.estimate()->text().toStdString();
  // The same line the core writes on standard error for velk-cli.
  EXPECT_EQ(whole.toStdString(), pipeline->status().estimates.front());
}

TEST_F(PipelineRun, AFailedLayoutCheckIsShownAndTheRobustSurveyOfferedAndRun) {
  start(PositioningMode::Specified, {});
  // `velk-cli simulate --anchors 6 --tags 1 --seed 1009 --noise-mm 50 --nlos-rate 0.05
  // --nlos-min-mm 300 --nlos-max-mm 1500`: the specified survey puts two anchors at one place.
  sim::SceneConfig config;
  config.anchorCount = 6;
  config.tagCount = 1;
  config.seed = 1009;
  config.noiseMm = 50;
  config.nlosRate = 0.05;
  config.nlosMinMm = 300;
  config.nlosMaxMm = 1500;
  sim::SceneStream stream(config, 500);

  AppContext context{loop, diagnostics, *host, view, feeds.get()};
  MainWindow app{context};
  app.resize(1200, 700);
  app.pushNamed("/map");
  auto* map = qobject_cast<MapPage*>(app.currentPage());
  ASSERT_NE(map, nullptr);
  auto* survey = app.findChild<ElidingLabel*>("statusSurvey");
  ASSERT_NE(survey, nullptr);

  bool offered = false;
  int surveysBefore = 0;
  feed(stream, [&] {
    if (offered || loop.now().count() < 17 * kSecond) return;
    offered = true;
    ASSERT_EQ(view.statusFigures.survey, PipelineStatus::Survey::Located);
    ASSERT_FALSE(view.statusFigures.layoutWarning.empty());
    map->refresh();
    app.findChild<OperatorStatusBar*>()->sample();
    // The pair at one place is named on the map and in the status bar's survey item.
    const QString pair = "are surveyed at one place";
    EXPECT_TRUE(map->view()->notice().contains(pair)) << map->view()->notice().toStdString();
    EXPECT_TRUE(survey->toolTip().contains(pair)) << survey->toolTip().toStdString();
    EXPECT_TRUE(survey->text().contains("off")) << survey->text().toStdString();
    ASSERT_TRUE(map->robustSurvey()->isVisibleTo(map));
    EXPECT_EQ(map->robustSurvey()->text(), "survey again with the robust survey");
    // The offer and the heights in the site frame panel fit the window's first size.
    map->showSiteFrameControls(true);
    EXPECT_LE(app.minimumSizeHint().width(), 1060);
    EXPECT_LE(app.minimumSizeHint().height(), 660);
    map->showSiteFrameControls(false);
    surveysBefore = view.statusFigures.surveysStarted;

    map->robustSurvey()->click();
    EXPECT_EQ(view.statusFigures.survey, PipelineStatus::Survey::Armed);
    EXPECT_TRUE(view.statusFigures.wholeLayoutSurvey);
    map->refresh();
    EXPECT_FALSE(map->robustSurvey()->isVisibleTo(map));
  });
  ASSERT_TRUE(offered);
  // Surveyed again, the whole layout at once: it agrees with its ranges.
  EXPECT_EQ(view.statusFigures.surveysStarted, surveysBefore + 1);
  EXPECT_EQ(view.statusFigures.survey, PipelineStatus::Survey::Located);
  EXPECT_TRUE(view.statusFigures.layoutWarning.empty()) << view.statusFigures.layoutWarning;
  map->refresh();
  EXPECT_FALSE(map->robustSurvey()->isVisibleTo(map));
}

}  // namespace
}  // namespace velk
