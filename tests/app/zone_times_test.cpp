// Each tag's time in each zone, as the app adds it up from the zones watched on its pipeline's
// side, against the simulator's truth on a simulated capture.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/devices/devices_page.h"
#include "app/shell/main_window.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/pipeline_host.h"
#include "app/shell/remembered_view.h"
#include "core/runtime/manual_loop.h"
#include "fake_pipeline_view.h"
#include "link/fake_port_backend.h"
#include "sim/scene_stream.h"
#include "support/scene_feed.h"

namespace velk {
namespace {

// Two bands across the whole floor, in the survey's frame: whether the survey came out mirrored
// (y negated) does not matter.
const std::vector<Zone> kBands{
    {"west", {{4000, -30000}, {7000, -30000}, {7000, 30000}, {4000, 30000}}, false, {}},
    {"middle", {{9000, -30000}, {12000, -30000}, {12000, 30000}, {9000, 30000}}, false, {}}};

bool inBand(const Zone& zone, double x) {
  return x >= zone.polygon[0].x && x <= zone.polygon[1].x;
}

// The first track each tag's smoothing published, by session time.
struct FirstTracks final : OutputSink {
  void onTrackCycle(const TrackCycleEvent& event) override {
    first.try_emplace(event.tagId, event.timeMicros);
  }
  std::map<std::string, std::int64_t> first;
};

TEST(ZoneTimes, EachTagsTimeInEachZoneIsItsTrueTrackTimeThere) {
  sim::SceneConfig scene;
  scene.anchorCount = 4;
  scene.tagCount = 2;
  scene.seed = 11;
  constexpr std::int64_t kCycles = 750;  // a minute
  sim::SceneStream stream(scene, kCycles);

  ManualLoop loop;
  NullDiagnostics diagnostics;
  ScreenMessages messages;
  test::FakePortBackend backend;
  Pipeline pipeline(loop, diagnostics, nullptr, SolverMode::Inline);
  ReceiverLink service(loop, diagnostics, backend, pipeline.buffer(),
                       [&pipeline] { pipeline.runFramePass(); });
  test::FakePipelineView view;
  OperatorFeeds* screens = nullptr;
  FirstTracks firstTracks;
  PipelineHost host(loop, loop, PipelineHost::Delivery::AtOnce, pipeline, service, diagnostics,
                    messages, [&](const PipelineSnapshot&, const std::vector<OutputEvent>& events) {
                      if (screens == nullptr) return;
                      for (const OutputEvent& event : events) {
                        tellSink(screens->map(), event);
                        tellSink(screens->devices(), event);
                        tellSink(screens->zoneActivity(), event);
                        tellSink(firstTracks, event);
                      }
                    });
  QTemporaryDir config;
  OperatorFeeds feeds(loop, host, view, diagnostics, messages, config.filePath("site-frames.json"));
  screens = &feeds;
  feeds.useZoneFile(ZoneSet{ZoneFrame::Survey, kBands});

  std::vector<sim::CycleTruth> truth;
  loop.runUntilIdle();
  testing::feedScene(loop, pipeline, stream, [&] {
    for (sim::CycleTruth& cycle : stream.takeTruth()) truth.push_back(std::move(cycle));
  });
  pipeline.flush();
  loop.runUntilIdle();
  const std::int64_t end = loop.now().count();

  // The true time inside, from the tag's first track (nothing before it can be seen) to the end.
  ASSERT_EQ(firstTracks.first.size(), 2u);
  std::map<std::pair<std::string, std::string>, std::int64_t> trueTime;
  std::map<std::pair<std::string, std::string>, int> trueCrossings;
  std::map<std::pair<std::string, std::string>, bool> wasInside;
  for (const sim::CycleTruth& cycle : truth) {
    for (const sim::TagCycleTruth& tag : cycle.tags) {
      for (std::size_t p = 0; p < tag.normalised.size(); ++p) {
        const std::int64_t time = cycle.periodTimes[p].count();
        if (time < firstTracks.first.at(tag.tagId)) continue;
        for (const Zone& zone : kBands) {
          const auto key = std::make_pair(tag.tagId, zone.name);
          const bool inside = inBand(zone, tag.normalised[p].x);
          if (inside) trueTime[key] += ZoneMonitor::kPeriodMicros;
          if (inside != wasInside[key]) ++trueCrossings[key];
          wasInside[key] = inside;
        }
      }
    }
  }

  int compared = 0;
  for (const auto& [tag, since] : firstTracks.first) {
    const std::map<std::string, std::int64_t> times = feeds.zoneActivity().timeInside(tag, end);
    for (const Zone& zone : kBands) {
      const auto key = std::make_pair(tag, zone.name);
      const double want = static_cast<double>(trueTime[key]) / 1e6;
      const double got =
          times.contains(zone.name) ? static_cast<double>(times.at(zone.name)) / 1e6 : 0.0;
      std::printf("%s in %s: %.2f s, truly %.2f s (%d crossings)\n", tag.c_str(), zone.name.c_str(),
                  got, want, trueCrossings[key]);
      // An entry and its leave are dated at the track's crossings, both late by about the same
      // smoothing delay, so a stay lasts as long as the truth's; the one cut short by the end
      // loses that delay. (Measured: within 0.15 s over 13 crossings.)
      EXPECT_NEAR(got, want, 0.5) << tag << " in " << zone.name;
      if (want > 0) ++compared;
    }
  }
  EXPECT_GE(compared, 3);

  // The devices panel shows the same figures.
  rememberZonesPanel(false);
  AppContext context{loop, diagnostics, host, view, &feeds, [end] { return end; }};
  MainWindow app(context);
  app.resize(1300, 700);
  app.pushNamed("/devices");
  auto* devices = qobject_cast<DevicesPage*>(app.currentPage());
  ASSERT_NE(devices, nullptr);
  for (const auto& [tag, since] : firstTracks.first) {
    const QString shown = devices->cellOf(devices->tagTable(), tag, DevicesPage::TagZones);
    for (const auto& [zone, micros] : feeds.zoneActivity().timeInside(tag, end)) {
      const QString part = QStringLiteral("%1 %2 s")
                               .arg(QString::fromStdString(zone))
                               .arg(static_cast<double>(micros) / 1e6, 0, 'f', 1);
      EXPECT_TRUE(shown.contains(part)) << shown.toStdString() << " lacks " << part.toStdString();
    }
  }
}

}  // namespace
}  // namespace velk
