#include "app/map/map_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "app/map/tag_colour.h"

namespace velk {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

RawPositionEvent raw(const std::string& tag, std::int64_t time, std::int64_t x, std::int64_t y) {
  RawPositionEvent event;
  event.timeMicros = time;
  event.tagId = tag;
  event.x = x;
  event.y = y;
  return event;
}

TrackCycleEvent track(const std::string& tag, std::int64_t time,
                      std::initializer_list<std::pair<int, TrackPoint>> periods) {
  TrackCycleEvent event;
  event.timeMicros = time;
  event.tagId = tag;
  for (const auto& [period, point] : periods)
    event.periods[static_cast<std::size_t>(period)] = point;
  return event;
}

LayoutEvent layout(std::vector<LocatedAnchor> anchors) {
  return {0, std::move(anchors)};
}

TEST(TagColour, ComesFromTheIdAloneTheSameOnEveryRun) {
  // Fixed values: a colour that changed between versions or machines would confuse an operator
  // who knows their tags by colour.
  EXPECT_EQ(tagColour("B70001"), tagColour(std::string("B7000") + "1"));
  const PlotColour first = tagColour("B70001");
  const TagColourChoice choice = tagColourChoice("B70001");
  EXPECT_GE(choice.entry, 0);
  EXPECT_LT(choice.entry, static_cast<int>(kMapTagPalette.size()));
  EXPECT_GE(choice.round, 0);
  EXPECT_LT(choice.round, kTagColourRounds);
  EXPECT_EQ(first, paletteColour(choice));
  // Where a tag is has no say: the model reports positions, the colour never sees them.
  MapModel model;
  model.onRawPosition(raw("B70001", 0, 100, 100));
  model.onRawPosition(raw("B70001", kSecond, -5000, 7000));
  EXPECT_EQ(tagColour("B70001"), first);
}

TEST(TagColour, NeighbouringIdsGetDifferentColours) {
  // Ids of one installation differ in their last characters only.
  const std::vector<std::string> ids{"B70001", "B70002", "B70003", "B70004", "B70005", "B70006"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      EXPECT_NE(tagColour(ids[i]), tagColour(ids[j])) << ids[i] << " " << ids[j];
    }
  }
}

// How far apart two colours look: the distance in CIE L*a*b* (1976), where about 2 is the
// smallest difference an eye notices side by side.
double perceivedDistance(PlotColour a, PlotColour b) {
  const auto lab = [](PlotColour c) {
    const auto linear = [](std::uint8_t channel) {
      const double v = channel / 255.0;
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double r = linear(c.red), g = linear(c.green), b = linear(c.blue);
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    const double fx = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const double fy = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const double fz = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return std::array<double, 3>{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
  };
  const auto p = lab(a), q = lab(b);
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// The eye must tell the map's colours apart. The first round's twelve are all much farther apart
// than a green and a light green of evenly spread hues (the pair operators confused); the later
// rounds, which repeat the hues darker and lighter, still keep every two colours clearly apart,
// and none comes near the white background.
TEST(TagColour, EveryTwoColoursAreFarApart) {
  const double confused = perceivedDistance({0x4C, 0xAF, 0x50}, {0x8B, 0xC3, 0x4A});
  std::vector<PlotColour> colours;
  for (int round = 0; round < kTagColourRounds; ++round) {
    for (int entry = 0; entry < static_cast<int>(kMapTagPalette.size()); ++entry) {
      colours.push_back(paletteColour({entry, round}));
    }
  }
  for (std::size_t i = 0; i < colours.size(); ++i) {
    EXPECT_GT(perceivedDistance(colours[i], {0xFF, 0xFF, 0xFF}), 30.0) << i;
    for (std::size_t j = i + 1; j < colours.size(); ++j) {
      EXPECT_GT(perceivedDistance(colours[i], colours[j]), 15.0) << i << " " << j;
      if (j < kMapTagPalette.size()) {
        EXPECT_GT(perceivedDistance(colours[i], colours[j]), 1.5 * confused) << i << " " << j;
      }
    }
  }
}

// Ids spread over the whole palette and all rounds.
TEST(TagColour, IdsSpreadOverEveryEntryAndRound) {
  std::set<std::pair<int, int>> used;
  for (int n = 0; n < 400; ++n) {
    const TagColourChoice choice = tagColourChoice("B7" + std::to_string(10000 + n));
    used.insert({choice.entry, choice.round});
  }
  EXPECT_EQ(used.size(), kMapTagPalette.size() * kTagColourRounds);
}

TEST(MapModel, TrailsKeepTheLastWindowOfRawPointsAndTrack) {
  MapModel model;
  model.setTrailWindowMicros(3 * kSecond);
  for (int s = 0; s <= 10; ++s) {
    model.onRawPosition(raw("T1", s * kSecond, s * 100, 0));
    model.onTrackCycle(track("T1", s * kSecond, {{0, {s * 100, 10}}, {1, {s * 100 + 50, 10}}}));
  }
  const TagTrail& trail = model.tags().at("T1");
  // Seconds 7 to 10: the window reaches back 3 s from the newest point, inclusive.
  ASSERT_EQ(trail.raw.size(), 4u);
  EXPECT_EQ(trail.raw.front(), (TimedPoint{7 * kSecond, 700, 0}));
  EXPECT_EQ(trail.raw.back(), (TimedPoint{10 * kSecond, 1000, 0}));
  EXPECT_EQ(trail.track.size(), 8u);
  EXPECT_EQ(trail.track.back().x, 1050);

  // A shorter window applies to what is already there.
  model.setTrailWindowMicros(1 * kSecond);
  EXPECT_EQ(model.tags().at("T1").raw.size(), 2u);

  // A tag that falls silent loses its trail as time goes on, but keeps its last place.
  model.prune(30 * kSecond);
  EXPECT_TRUE(model.tags().at("T1").raw.empty());
  ASSERT_EQ(model.tags().at("T1").track.size(), 1u);
  EXPECT_EQ(model.latestPosition("T1")->x, 1050);
}

TEST(MapModel, TrackKeepsOnePointWhereACycleRepeatsIt) {
  MapModel model;
  model.onTrackCycle(track("T1", kSecond, {{0, {5, 5}}, {1, {5, 5}}, {2, {6, 5}}, {7, {6, 5}}}));
  ASSERT_EQ(model.tags().at("T1").track.size(), 2u);
  // Absent periods were not written: nothing is drawn for them.
  model.onTrackCycle(track("T2", kSecond, {}));
  EXPECT_TRUE(model.tags().at("T2").track.empty());
  EXPECT_FALSE(model.latestPosition("T2"));
}

TEST(MapModel, TagsFadeAfterAFewSilentSeconds) {
  struct Case {
    std::int64_t silence;
    double opacity;
  };
  const Case cases[] = {
      {0, 1.0},
      {MapModel::kFreshMicros, 1.0},
      {(MapModel::kFreshMicros + MapModel::kFadedMicros) / 2, (1.0 + MapModel::kFadedOpacity) / 2},
      {MapModel::kFadedMicros, MapModel::kFadedOpacity},
      {600 * kSecond, MapModel::kFadedOpacity},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(MapModel::fadeOpacity(100 * kSecond, 100 * kSecond + c.silence), c.opacity, 1e-9)
        << c.silence;
  }
  MapModel model;
  model.onRawPosition(raw("T1", 10 * kSecond, 0, 0));
  model.onTrackCycle(track("T1", 12 * kSecond, {{0, {1, 1}}}));
  EXPECT_DOUBLE_EQ(model.opacity("T1", 13 * kSecond), 1.0);
  EXPECT_LT(model.opacity("T1", 17 * kSecond), 1.0);
  // An event that arrives late does not make the tag look older.
  model.onRawPosition(raw("T1", 11 * kSecond, 0, 0));
  EXPECT_EQ(model.tags().at("T1").lastHeardMicros, 12 * kSecond);
}

TEST(MapModel, FitHoldsEveryAnchorAndTagWithAMargin) {
  MapModel model;
  EXPECT_FALSE(model.fitRect());
  model.onLayout(layout({{"A1", 0, 0}, {"A2", 10000, 0}, {"A3", 10000, 6000}}));
  model.onRawPosition(raw("T1", 0, 4000, 9000));  // outside the anchors
  model.onTrackCycle(track("T2", 0, {{0, {-2000, 1000}}}));
  auto fit = model.fitRect();
  ASSERT_TRUE(fit);
  // Content spans x -2000..10000 and y 0..9000; the margin is a tenth of the larger side.
  EXPECT_EQ(*fit, (MapRect{-3200, -1200, 11200, 10200}));

  // In the site frame: a quarter turn moves the box with the layout.
  SiteSettings turned;
  turned.frame.rotationRadians = std::acos(-1.0) / 2;
  model.setSiteSettings(turned);
  fit = model.fitRect();
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->left, -9000 - 1200, 1e-6);
  EXPECT_NEAR(fit->right, 0 + 1200, 1e-6);
  EXPECT_NEAR(fit->bottom, -2000 - 1200, 1e-6);
  EXPECT_NEAR(fit->top, 10000 + 1200, 1e-6);

  // One point alone still gets room around it.
  MapModel single;
  single.onRawPosition(raw("T1", 0, 1000, 1000));
  EXPECT_EQ(*single.fitRect(), (MapRect{500, 500, 1500, 1500}));
}

TEST(MapModel, ANewLayoutStartsTheTrailsAgainARepeatedOneDoesNot) {
  MapModel model;
  int notified = 0;
  model.addObserver([&] { ++notified; });
  model.onLayout(layout({{"A1", 0, 0}, {"A2", 5000, 0}}));
  model.onRawPosition(raw("T1", 0, 100, 100));
  const int generation = model.layoutGeneration();
  notified = 0;
  model.onLayout(layout({{"A1", 0, 0}, {"A2", 5000, 0}}));
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(model.layoutGeneration(), generation);
  EXPECT_EQ(model.tags().at("T1").raw.size(), 1u);

  model.onLayout(layout({{"A1", 0, 0}, {"A2", 5100, 0}}));
  EXPECT_GT(model.layoutGeneration(), generation);
  EXPECT_TRUE(model.tags().at("T1").raw.empty());
}

TEST(MapModel, ASurveyAgainClearsTheAnchorsAndTrailsUntilTheNextLayout) {
  MapModel model;
  int notified = 0;
  model.addObserver([&] { ++notified; });
  model.onLayout(layout({{"A1", 0, 0}, {"A2", 5000, 0}}));
  model.onTrackCycle(track("T1", kSecond, {{0, {100, 100}}}));
  const int generation = model.layoutGeneration();
  notified = 0;
  model.onLayoutCleared(LayoutClearedEvent{2 * kSecond});
  EXPECT_FALSE(model.hasLayout());
  EXPECT_GT(model.layoutGeneration(), generation);
  EXPECT_TRUE(model.tags().at("T1").track.empty());
  EXPECT_EQ(notified, 1);
  model.onLayoutCleared(LayoutClearedEvent{3 * kSecond});  // nothing more to clear
  EXPECT_EQ(notified, 1);
  // The same anchors surveyed again are a new layout all the same.
  model.onLayout(layout({{"A1", 0, 0}, {"A2", 5000, 0}}));
  EXPECT_TRUE(model.hasLayout());
  EXPECT_EQ(notified, 2);
}

TEST(MapModel, SelectionIsOneTagAndTellsTheObservers) {
  MapModel model;
  int notified = 0;
  model.addObserver([&] { ++notified; });
  model.select("T2");
  model.select("T2");
  EXPECT_EQ(model.selectedTag(), "T2");
  EXPECT_EQ(notified, 1);
  model.select("");
  EXPECT_EQ(model.selectedTag(), "");
}

}  // namespace
}  // namespace velk
