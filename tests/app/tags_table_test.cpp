// The Home screen's tags table over the demo installation's own bytes, through the real
// pipeline on a virtual clock: once the tags are listed, the survey completing (and a survey
// again) never takes them off the table, even for a moment.
#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>

#include "app/pages/home_page.h"
#include "app/shell/main_window.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/pipeline_host.h"
#include "core/runtime/manual_loop.h"
#include "fake_pipeline_view.h"
#include "link/fake_port_backend.h"
#include "sim/scene_stream.h"

namespace velk {
namespace {

constexpr int kTags = 5;

struct TagsTable : ::testing::Test {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  ScreenMessages messages;
  test::FakePortBackend backend;
  QTemporaryDir dir;
  Pipeline pipeline{loop, diagnostics, std::make_shared<DataBufferManager>(), SolverMode::Inline};
  ReceiverLink service{loop, diagnostics, backend, pipeline.buffer(),
                       [this] { pipeline.runFramePass(); }};
  test::FakePipelineView view;
  OperatorFeeds* sink = nullptr;
  // The screens are handed what the pipeline holds, as the snapshot view hands it over.
  PipelineHost host{
      loop,
      loop,
      PipelineHost::Delivery::AtOnce,
      pipeline,
      service,
      diagnostics,
      messages,
      [this](const PipelineSnapshot& snapshot, const std::vector<OutputEvent>& events) {
        view.deviceList = snapshot.devices;
        view.located = snapshot.layout;
        view.positions = snapshot.tagPositions;
        if (sink != nullptr)
          for (const OutputEvent& event : events) tellSink(sink->map(), event);
      }};
  OperatorFeeds feeds{loop, host, view, diagnostics, messages, dir.filePath("site-frames.json")};
  AppContext context{loop, diagnostics, host, view, &feeds};
  sim::SceneStream stream{[] {
    sim::SceneConfig scene;
    scene.anchorCount = 6;
    scene.tagCount = kTags;
    return scene;
  }()};

  TagsTable() {
    view.host = &host;
    sink = &feeds;
  }
  ~TagsTable() override { sink = nullptr; }

  // Feeds the receiver's bytes until the map has a layout of a generation after `generation`,
  // and on for `after` more chunks; the table's fewest rows once every tag was listed, read
  // after every frame pass as a rebuild of Home shows them.
  int fewestTagRowsUntilSurveyAfter(HomePage& home, int generation, int after = 200) {
    int fewest = kTags;
    bool listed = false;
    int left = -1;
    while (auto chunk = stream.next()) {
      loop.advanceTo(chunk->time);
      pipeline.buffer()->appendData(chunk->bytes);
      pipeline.runFramePass();
      loop.runUntilIdle();
      home.rebuild();
      const int rows = home.tagTableWidget()->rowCount();
      listed = listed || rows == kTags;
      if (listed) fewest = std::min(fewest, rows);
      if (left < 0 && feeds.map().hasLayout() && feeds.map().layoutGeneration() > generation)
        left = after;
      if (left >= 0 && left-- == 0) break;
    }
    EXPECT_TRUE(listed);
    EXPECT_GT(feeds.map().layoutGeneration(), generation) << "no survey";
    return fewest;
  }
};

TEST_F(TagsTable, KeepsEveryTagThroughTheSurveyAndASurveyAgain) {
  MainWindow window(context);
  auto* home = qobject_cast<HomePage*>(window.rootPage());
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(fewestTagRowsUntilSurveyAfter(*home, 0), kTags);
  ASSERT_EQ(home->tagTableWidget()->rowCount(), kTags);
  const QString first = home->tagTableWidget()->item(0, 0)->text();
  const int generation = feeds.map().layoutGeneration();
  feeds.surveyAgain();
  EXPECT_EQ(fewestTagRowsUntilSurveyAfter(*home, generation), kTags);
  ASSERT_EQ(home->tagTableWidget()->rowCount(), kTags);
  // Each keeps its place: the order is the order the tags were first heard in.
  EXPECT_EQ(home->tagTableWidget()->item(0, 0)->text(), first);
}

}  // namespace
}  // namespace velk
