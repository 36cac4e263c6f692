// A survey again may come out as the mirror image of the layout (ranges cannot tell them apart);
// the site the operator aligned must not: the map, the zones and the live output keep the
// handedness the site frame was aligned on, and an anchor that moved is said.
#include "core/site/site_handedness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <iostream>
#include "app/shell/operator_feeds.h"
#include "app/shell/pipeline_host.h"
#include "core/runtime/manual_loop.h"
#include "fake_pipeline_view.h"
#include "link/fake_port_backend.h"
#include "map_fixture.h"
#include "sim/scene_stream.h"

namespace velk {
namespace {

// Twice the signed area of the first three anchors: its sign is the layout's handedness.
double handedness(const std::vector<Point2>& points) {
  return (points[1].x - points[0].x) * (points[2].y - points[0].y) -
         (points[1].y - points[0].y) * (points[2].x - points[0].x);
}

std::vector<LocatedAnchor> mirroredTurned(const std::vector<LocatedAnchor>& layout, double turn,
                                          double dx, double dy) {
  std::vector<LocatedAnchor> out;
  for (const LocatedAnchor& a : layout) {
    const double y = -a.y;
    out.push_back({a.id, std::cos(turn) * a.x - std::sin(turn) * y + dx,
                   std::sin(turn) * a.x + std::cos(turn) * y + dy});
  }
  return out;
}

const std::vector<LocatedAnchor> kLayout{
    {"A1", 0, 0}, {"A2", 8000, 0}, {"A3", 8000, 6000}, {"A4", 1000, 5000}};

TEST(HoldSiteFrame, TellsTheSameLayoutItsMirrorImageAndAMovedAnchor) {
  const SiteFrame saved{false, 0.4, 1500, -700};
  struct Case {
    const char* what;
    std::vector<LocatedAnchor> surveyed;
    LayoutMatch match;
  };
  std::vector<LocatedAnchor> moved = kLayout;
  moved[3].x += 2500;
  std::vector<LocatedAnchor> scattered = kLayout;
  scattered[1].x += 30;
  scattered[2].y -= 25;
  for (const Case& c : {Case{"the same survey", kLayout, LayoutMatch::Same},
                        Case{"a few centimetres off", scattered, LayoutMatch::Same},
                        Case{"its mirror image, turned and moved",
                             mirroredTurned(kLayout, 1.1, 300, 200), LayoutMatch::Mirrored},
                        Case{"an anchor moved 2.5 m", moved, LayoutMatch::Moved}}) {
    SCOPED_TRACE(c.what);
    const HeldSiteFrame held = holdSiteFrame(saved, kLayout, c.surveyed);
    EXPECT_EQ(held.match, c.match);
    if (c.match == LayoutMatch::Moved) {
      EXPECT_EQ(held.worstAnchor, "A4");
      EXPECT_GT(held.worstMissMm, kAnchorMovedToleranceMm);
      continue;
    }
    // Every anchor is shown where it stood when the site was aligned.
    for (std::size_t i = 0; i < kLayout.size(); ++i) {
      const auto then = saved.toSite(kLayout[i].x, kLayout[i].y);
      const auto now = held.frame.toSite(c.surveyed[i].x, c.surveyed[i].y);
      EXPECT_NEAR(now.x, then.x, 50.0) << kLayout[i].id;
      EXPECT_NEAR(now.y, then.y, 50.0) << kLayout[i].id;
    }
  }
  // The same survey keeps the saved frame exactly: a repeated survey changes nothing.
  const HeldSiteFrame same = holdSiteFrame(saved, kLayout, kLayout);
  EXPECT_EQ(same.frame.rotationRadians, saved.rotationRadians);
  EXPECT_EQ(same.frame.offsetX, saved.offsetX);
  EXPECT_TRUE(holdSiteFrame(saved, kLayout, mirroredTurned(kLayout, 0, 0, 0)).frame.mirrored);
}

TEST(HoldSiteFrame, AnchorsInALineOrTooFewTellNothing) {
  const SiteFrame saved{true, 0.2, 10, 20};
  const std::vector<LocatedAnchor> line{{"A1", 0, 0}, {"A2", 5000, 0}, {"A3", 9000, 40}};
  const std::vector<LocatedAnchor> flipped{{"A1", 0, 0}, {"A2", 5000, 0}, {"A3", 9000, -40}};
  EXPECT_EQ(holdSiteFrame(saved, line, flipped).match, LayoutMatch::Unknown);
  EXPECT_TRUE(holdSiteFrame(saved, line, flipped).frame.mirrored);
  const std::vector<LocatedAnchor> two{{"A1", 0, 0}, {"A2", 5000, 0}};
  EXPECT_EQ(holdSiteFrame(saved, two, two).match, LayoutMatch::Unknown);
  // Anchors are matched by id; one of a single list is left out.
  const std::vector<LocatedAnchor> other{{"B1", 0, 0}, {"B2", 5000, 0}, {"B3", 0, 4000}};
  EXPECT_EQ(holdSiteFrame(saved, kLayout, other).match, LayoutMatch::Unknown);
}

// The demo installation of ten anchors, surveyed by the real pipeline from the simulated
// receiver's bytes on a virtual clock, with the operator's feeds as the map's sink.
struct DemoSurveys : ::testing::Test {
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
  PipelineHost host{loop,
                    loop,
                    PipelineHost::Delivery::AtOnce,
                    pipeline,
                    service,
                    diagnostics,
                    messages,
                    [this](const PipelineSnapshot&, const std::vector<OutputEvent>& events) {
                      if (sink == nullptr) return;
                      for (const OutputEvent& event : events) tellSink(sink->map(), event);
                    }};
  OperatorFeeds feeds{loop, host, view, diagnostics, messages, dir.filePath("site-frames.json")};
  sim::SceneStream stream{[] {
    sim::SceneConfig scene;
    scene.anchorCount = 10;
    scene.tagCount = 2;
    return scene;
  }()};

  DemoSurveys() {
    view.host = &host;
    sink = &feeds;
  }
  ~DemoSurveys() override { sink = nullptr; }

  // Feeds the receiver's bytes until the map has a layout of a generation after `generation`.
  bool surveyAfter(int generation) {
    while (auto chunk = stream.next()) {
      loop.advanceTo(chunk->time);
      pipeline.buffer()->appendData(chunk->bytes);
      pipeline.runFramePass();
      loop.runUntilIdle();
      if (feeds.map().hasLayout() && feeds.map().layoutGeneration() > generation) return true;
    }
    return false;
  }
  std::vector<Point2> sitePositions() const {
    std::vector<Point2> points;
    for (const std::string& id : ids) {
      for (const LocatedAnchor& anchor : feeds.map().layout())
        if (anchor.id == id) points.push_back(feeds.map().toSite(anchor.x, anchor.y));
    }
    return points;
  }
  std::vector<Point2> surveyPositions() const {
    std::vector<Point2> points;
    for (const std::string& id : ids) {
      for (const LocatedAnchor& anchor : feeds.map().layout())
        if (anchor.id == id) points.push_back({anchor.x, anchor.y});
    }
    return points;
  }
  std::vector<std::string> ids;  // the first survey's anchors, in its order
};

TEST_F(DemoSurveys, TwentySurveysAgainNeverMirrorTheSite) {
  ASSERT_TRUE(surveyAfter(0));
  for (const LocatedAnchor& anchor : feeds.map().layout()) ids.push_back(anchor.id);
  ASSERT_EQ(ids.size(), 10u);
  SiteSettings aligned;
  aligned.frame = {false, std::numbers::pi / 6, 2500.0, -1200.0};
  feeds.applySiteSettings(aligned);
  const std::vector<Point2> first = sitePositions();
  const double firstSurveyHand = handedness(surveyPositions());

  int surveysMirrored = 0;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("survey again #" + std::to_string(round));
    const int generation = feeds.map().layoutGeneration();
    feeds.surveyAgain();
    ASSERT_TRUE(surveyAfter(generation));
    if (handedness(surveyPositions()) * firstSurveyHand < 0) ++surveysMirrored;
    const std::vector<Point2> now = sitePositions();
    ASSERT_EQ(now.size(), first.size());
    EXPECT_GT(handedness(now) * handedness(first), 0) << "the site came out mirrored";
    for (std::size_t i = 0; i < now.size(); ++i) {
      EXPECT_LT(std::hypot(now[i].x - first[i].x, now[i].y - first[i].y), 300.0) << ids[i];
    }
    EXPECT_NE(feeds.heldSiteFrame().match, LayoutMatch::Moved);
    // What leaves the application is in the frame shown.
    ASSERT_TRUE(feeds.output().siteFrame());
    EXPECT_EQ(feeds.output().siteFrame()->mirrored, feeds.map().siteSettings().frame.mirrored);
    EXPECT_EQ(feeds.output().siteFrame()->offsetX, feeds.map().siteSettings().frame.offsetX);
  }
  // The surveys themselves came out both ways round: the site was held, not lucky.
  EXPECT_GT(surveysMirrored, 0);
  RecordProperty("surveys_mirrored", surveysMirrored);
  std::cout << "surveys that came out mirrored: " << surveysMirrored << " of 20\n";
}

struct MovedAnchor : test::MapFixture {};

TEST_F(MovedAnchor, IsSaidAndTheOperatorAskedToAlignAgain) {
  feeds.map().onLayout(layout(kLayout));
  SiteSettings aligned;
  aligned.frame = {true, 0.3, 100, 200};
  feeds.applySiteSettings(aligned);
  feeds.surveyAgain();
  std::vector<LocatedAnchor> moved = kLayout;
  moved[2].y += 3000;
  feeds.map().onLayout(layout(moved));
  EXPECT_EQ(feeds.heldSiteFrame().match, LayoutMatch::Moved);
  EXPECT_NE(feeds.siteFrameWarning().find("Anchor A3 is "), std::string::npos)
      << feeds.siteFrameWarning();
  EXPECT_NE(feeds.siteFrameWarning().find("Align the site again"), std::string::npos);
  // Aligned again on this survey, the warning goes and later surveys hold to it.
  feeds.applySiteSettings(aligned);
  EXPECT_EQ(feeds.siteFrameWarning(), "");
  feeds.surveyAgain();
  feeds.map().onLayout(layout(mirroredTurned(moved, 0, 0, 0)));
  EXPECT_EQ(feeds.heldSiteFrame().match, LayoutMatch::Mirrored);
  EXPECT_FALSE(feeds.map().siteSettings().frame.mirrored);
}

// An older file keeps loading; what the site was aligned on is kept with it from then on.
TEST(SiteFrameFile, KeepsTheLayoutASiteWasAlignedOn) {
  QTemporaryDir dir;
  CapturedDiagnostics diagnostics;
  const QString file = dir.filePath("site-frames.json");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"sites": [{"anchors": ["A1", "A2", "A3", "A4"], "rotationDegrees": 10,
                 "offsetX": 5, "offsetY": 6}]})");
  }
  {
    SiteFrameStore store(file, diagnostics);
    ASSERT_TRUE(store.find({"A1", "A2", "A3", "A4"}));
    EXPECT_TRUE(store.findAlignedOn({"A1", "A2", "A3", "A4"}).empty());
    ASSERT_TRUE(store.saveAlignedOn(kLayout));
  }
  SiteFrameStore reopened(file, diagnostics);
  EXPECT_EQ(reopened.findAlignedOn({"A4", "A3", "A2", "A1"}), kLayout);
  EXPECT_NEAR(reopened.find({"A1", "A2", "A3", "A4"})->frame.rotationRadians,
              10 * std::numbers::pi / 180, 1e-12);
  EXPECT_TRUE(diagnostics.lines().empty());
}

}  // namespace
}  // namespace velk
