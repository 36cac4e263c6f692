// What one rebuild of the Home screen costs the UI thread with a large installation: 10 located
// anchors and 50 tags with positions, 60 rows in the device tables and 60 points on the plot.
// Home merges the pipeline's notifications into at most one rebuild per HomePage::kRebuildDelayMs;
// a rebuild must also stay well under one display frame (16.7 ms at 60 Hz), or processing starves
// the screen however well it is paced. Printed: the time per rebuild and its share of a frame.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardPaths>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include "app/pages/home_page.h"
#include "app/shell/main_window.h"
#include "app/shell/pipeline_host.h"
#include "core/pipeline/pipeline.h"
#include "fake_pipeline_view.h"
#include "link/fake_port_backend.h"
#include "link/receiver_link.h"
#include "support/threaded_test_loop.h"

namespace {

using velk::AdminRecord;

constexpr int kAnchors = 10;
constexpr int kTags = 50;
constexpr double kDisplayFrameSeconds = 1.0 / 60.0;

std::string deviceId(const char* prefix, int index) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%04d", prefix, index);
  return text;
}

AdminRecord device(const std::string& id, int hwId, int index) {
  AdminRecord info;
  info.deviceId = id;
  info.hwId = hwId;
  info.cycleId = 1000 + index;
  info.fwMajor = 3;
  info.fwMinor = 12;
  info.sensorsData.vBat = 180 + index % 70;
  return info;
}

// The application's instances as the screens see them, with what a surveyed installation of 10
// anchors and 50 walking tags shows.
struct Installation {
  velk::test::ThreadedTestLoop loop;
  velk::NullDiagnostics diagnostics;
  velk::test::FakePortBackend backend;
  velk::Pipeline pipeline{loop, diagnostics, std::make_shared<velk::DataBufferManager>(),
                          velk::SolverMode::None};
  velk::ReceiverLink service{loop, diagnostics, backend, pipeline.buffer(),
                             [this] { pipeline.runFramePass(); }};
  velk::ScreenMessages messages;
  velk::PipelineHost host{loop,     loop,    velk::PipelineHost::Delivery::AtOnce,
                          pipeline, service, diagnostics,
                          messages, nullptr};
  velk::test::FakePipelineView view;
  velk::AppContext context{loop, diagnostics, host, view};
  std::unique_ptr<velk::MainWindow> window;
  velk::HomePage* home = nullptr;
  std::int64_t cycle = 0;

  Installation() {
    velk::SurveyedLayout layout;
    // Anchors around the walls of a 20 m by 12 m floor (millimetres), as a survey places them.
    for (int a = 0; a < kAnchors; ++a) {
      const std::string id = deviceId("A1", a);
      view.deviceList.push_back(device(id, 71, a));
      const double angle = 2.0 * std::numbers::pi * a / kAnchors;
      layout.anchors.push_back(
          velk::SurveyedAnchor{id, 10000.0 * std::cos(angle), 6000.0 * std::sin(angle), a, true});
    }
    view.located = layout;
    for (int t = 0; t < kTags; ++t) view.deviceList.push_back(device(deviceId("B7", t), 119, t));
    walk();
    window = std::make_unique<velk::MainWindow>(context);
    window->resize(1060, 660);
    window->show();
    home = qobject_cast<velk::HomePage*>(window->rootPage());
    QCoreApplication::processEvents();
  }

  // One cycle further: every tag has moved, as between two rebuilds of a live run.
  void walk() {
    ++cycle;
    view.positions.clear();
    for (int t = 0; t < kTags; ++t) {
      const double phase = 0.05 * static_cast<double>(cycle) + 0.7 * t;
      view.positions.push_back(velk::TagPosition{deviceId("B7", t),
                                                 (7000.0 - 60.0 * t) * std::cos(phase),
                                                 (4000.0 - 30.0 * t) * std::sin(phase), cycle});
    }
    for (int t = 0; t < kTags; ++t) view.deviceList[kAnchors + t].cycleId = static_cast<int>(cycle);
  }
};

void reportFrameShare(benchmark::State& state, double seconds) {
  const double perRebuild = seconds / static_cast<double>(state.iterations());
  state.counters["ms_per_rebuild"] = perRebuild * 1e3;
  state.counters["frame_share"] = perRebuild / kDisplayFrameSeconds;
}

// rebuild() alone, as the coalescing timer calls it. Between rebuilds the window handles its
// events (the glide of the moved points, the repaint), untimed.
void BM_HomeRebuild(benchmark::State& state) {
  Installation site;
  double seconds = 0.0;
  for (auto _ : state) {
    site.walk();
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    site.home->rebuild();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds += took.count();
    state.SetIterationTime(took.count());
  }
  reportFrameShare(state, seconds);
}
BENCHMARK(BM_HomeRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A rebuild and the repaint of the window that shows it: what the screen waits for.
void BM_HomeRebuildAndPaint(benchmark::State& state) {
  Installation site;
  double seconds = 0.0;
  for (auto _ : state) {
    site.walk();
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    site.home->rebuild();
    site.window->repaint();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds += took.count();
    state.SetIterationTime(took.count());
  }
  reportFrameShare(state, seconds);
}
BENCHMARK(BM_HomeRebuildAndPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // The same screens the app's tests use, without a display; the figures do not depend on one.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
