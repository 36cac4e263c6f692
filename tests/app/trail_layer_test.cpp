#include "app/map/trail_layer.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>

#include "app/map/shown_parts.h"
#include "circle_walk.h"

namespace velk {
namespace {

constexpr std::int64_t kCycleMicros = 80'000;

// A survey frame of metres across a 400 x 300 picture, y up.
TrailLayer::View viewOf(double pixelsPerMm = 0.05) {
  return {QSize(400, 300), 1.0, QTransform(pixelsPerMm, 0, 0, -pixelsPerMm, 200, 150)};
}

std::map<std::string, TrailStyle> stylesOf(const MapModel& model, const std::string& selected) {
  std::map<std::string, TrailStyle> styles;
  int hue = 0;
  for (const auto& [id, trail] : model.tags()) {
    QColor colour = QColor::fromHsv(hue, 200, 200);
    hue = (hue + 97) % 360;
    QColor raw = colour, track = colour;
    raw.setAlphaF(0.28f);
    track.setAlphaF(0.7f);
    styles.emplace(id, TrailStyle{raw, track, id == selected ? 2.5 : 1.0});
  }
  return styles;
}

// One cycle of tags walking circles of different sizes (the nth tag given the nth): a raw
// position near the track and 16 track points.
void feedTags(MapModel& model, int cycle, const std::vector<std::string>& ids) {
  for (int tag = 0; tag < static_cast<int>(ids.size()); ++tag) {
    const test::CircleWalk circle{0, 0, 800.0 + 700.0 * tag, 45};
    test::walkCycle(model, ids[static_cast<std::size_t>(tag)], cycle, cycle * kCycleMicros, circle,
                    [tag](double step) { return step * 0.002 * (tag + 1); });
  }
}

// Three tags, T0 to T2.
void feedCycle(MapModel& model, int cycle) {
  feedTags(model, cycle, {"T0", "T1", "T2"});
}

// The picture a layer built at once from the model draws.
QImage drawnAtOnce(const MapModel& model, const std::string& selected, std::int64_t now) {
  TrailLayer layer;
  TrailPaths paths;
  paths.sync(model, 15.0);
  layer.update(model, paths, viewOf(), stylesOf(model, selected), now);
  return layer.image();
}

// How many pixels differ by more than `tolerance` in some channel.
int differingPixels(const QImage& a, const QImage& b, int tolerance) {
  EXPECT_EQ(a.size(), b.size());
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
        ++count;
    }
  }
  return count;
}

// Every pixel that differs between the pictures `before` and `after` lies in `told`.
void expectToldOfEveryChange(const QImage& before, const QImage& after, const QRegion& told,
                             int cycle) {
  for (int y = 0; y < before.height(); ++y) {
    for (int x = 0; x < before.width(); ++x) {
      if (before.pixel(x, y) != after.pixel(x, y)) {
        ASSERT_TRUE(told.contains(QPoint(x, y)))
            << "cycle " << cycle << ": pixel " << x << ", " << y << " changed untold";
      }
    }
  }
}

// Points drawn on top frame after frame give the picture a whole redraw gives (up to a shade
// where two strokes of one line meet), and points that left the window are erased where they
// were, at most kTailRedrawMicros later, never by drawing the whole again. Each update tells
// every pixel it changed.
TEST(TrailLayer, GrowsAndLosesItsOldEndAsAWholeRedrawWouldDrawIt) {
  MapModel model;
  model.setTrailWindowMicros(4'000'000);  // 50 cycles
  TrailLayer layer;
  TrailPaths paths;
  std::int64_t now = 0;
  auto frame = [&](int cycle) {
    const QImage before = layer.image().copy();
    paths.sync(model, 15.0);
    const QRegion changed = layer.update(model, paths, viewOf(), stylesOf(model, "T1"), now);
    if (cycle > 0) expectToldOfEveryChange(before, layer.image(), changed, cycle);
  };
  int cycle = 0;
  for (; cycle < 40; ++cycle) {
    now = cycle * kCycleMicros;
    feedCycle(model, cycle);
    frame(cycle);
  }
  EXPECT_EQ(differingPixels(layer.image(), drawnAtOnce(model, "T1", now), 40), 0);
  for (; cycle < 120; ++cycle) {
    now = cycle * kCycleMicros;
    feedCycle(model, cycle);
    frame(cycle);
    if (cycle == 60) {
      EXPECT_TRUE(layer.tailPending()) << "the old end is still drawn";
    }
  }
  now += TrailLayer::kTailRedrawMicros;
  frame(cycle);
  EXPECT_FALSE(layer.tailPending());
  EXPECT_EQ(layer.wholeRedraws(), 1u) << "drawn on top and erased in places only";
  TrailLayer fresh;
  fresh.update(model, paths, viewOf(), stylesOf(model, "T1"), now);
  EXPECT_EQ(differingPixels(layer.image(), fresh.image(), 40), 0)
      << "the trails as they are, with nothing left of the points gone";
}

// A new view, a new selection or new trails draw the picture anew, and tell all of it changed.
TEST(TrailLayer, ANewViewStyleOrTrailsRedrawsTheWhole) {
  MapModel model;
  for (int cycle = 0; cycle < 10; ++cycle) feedCycle(model, cycle);
  TrailLayer layer;
  TrailPaths paths;
  const QRegion whole(QRect(0, 0, 400, 300));
  paths.sync(model);
  EXPECT_EQ(layer.update(model, paths, viewOf(), stylesOf(model, ""), 0), whole);
  EXPECT_TRUE(layer.update(model, paths, viewOf(), stylesOf(model, ""), 1).isEmpty());
  struct Step {
    const char* what;
    std::function<void()> change;
    TrailLayer::View view;
    std::string selected;
  };
  const std::vector<Step> steps = {
      {"zoom", [] {}, viewOf(0.08), ""},
      {"selection", [] {}, viewOf(0.08), "T2"},
      {"trails again",
       [&] {
         model.clear();
         feedCycle(model, 11);
       },
       viewOf(0.08), "T2"},
  };
  std::uint64_t redraws = layer.wholeRedraws();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    paths.sync(model);
    EXPECT_EQ(layer.update(model, paths, step.view, stylesOf(model, step.selected), 2), whole);
    EXPECT_EQ(layer.wholeRedraws(), ++redraws);
  }
}

// The picture a layer draws at once from the trails as they are (the paths' growth and cuts
// already taken), with `paths` left as they were.
QImage drawnAtOnce(const MapModel& model, const TrailPaths& paths, const TrailLayer::View& view,
                   const std::map<std::string, TrailStyle>& styles) {
  TrailLayer layer;
  layer.setSliceBudget(std::numeric_limits<std::int64_t>::max(), 0);
  TrailPaths same = paths;
  layer.update(model, same, view, styles, 0);
  EXPECT_FALSE(layer.redrawing());
  return layer.image();
}

int paintedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) != 0;
  }
  return count;
}

// What a screen shows of the layer: repainted where each update said it changed.
struct Screen {
  QImage shown{QSize(400, 300), QImage::Format_ARGB32_Premultiplied};
  Screen() { shown.fill(Qt::white); }
  static QImage whole(const TrailLayer& layer) {
    QImage image(QSize(400, 300), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    layer.draw(painter, QRegion(image.rect()));
    return image;
  }
  void repaint(const TrailLayer& layer, const QRegion& changed) {
    QPainter painter(&shown);
    painter.setClipRegion(changed);
    painter.fillRect(shown.rect(), Qt::white);
    layer.draw(painter, changed);
  }
};

// A new picture is drawn over several updates, tag by tag and piece by piece, while the trails
// grow, lose their old ends and a tag comes: it ends as the picture drawn at once from the trails
// as they are then, to the pixel. Until then the screen shows the picture before (mapped to the
// new view, never nothing), and each update tells where that changed.
TEST(TrailLayer, AWholeRedrawInSlicesEndsAsOneDrawnAtOnce) {
  MapModel model;
  model.setTrailWindowMicros(4'000'000);  // 50 cycles
  std::vector<std::string> ids = {"T0", "T1", "T2", "T3"};
  int cycle = 0;
  for (; cycle < 70; ++cycle) feedTags(model, cycle, ids);
  TrailLayer layer;
  layer.setSliceBudget(0, 40);  // a few dozen dots or a piece or two an update
  TrailPaths paths;
  Screen screen;
  std::string selected = "T1";
  // Each tag's look, the one to come included.
  auto styles = [&selected] {
    std::map<std::string, TrailStyle> all;
    int hue = 0;
    for (const char* id : {"S", "T0", "T1", "T2", "T3"}) {
      QColor raw = QColor::fromHsv(hue, 200, 200), track = raw;
      hue += 67;
      raw.setAlphaF(0.28f);
      track.setAlphaF(0.7f);
      all.emplace(id, TrailStyle{raw, track, id == selected ? 2.5 : 1.0});
    }
    return all;
  };
  TrailLayer::View view = viewOf();
  // A cycle, then an update, until a picture is finished; then the picture drawn at once for
  // `drawnFor` (the view of the last update) from the same paths. Returns how many updates drew
  // it.
  int phase = 0;
  auto drawInSlices = [&](const std::function<void(int)>& during,
                          std::optional<TrailLayer::View> drawnFor = std::nullopt) {
    SCOPED_TRACE(++phase);
    int updates = 0;
    do {
      during(updates);
      feedTags(model, cycle++, ids);
      paths.sync(model, 15.0);
      const bool before = layer.wholeRedraws() > 0;
      screen.repaint(layer, layer.update(model, paths, view, styles(), cycle * kCycleMicros));
      // (Up to a shade where the picture before is mapped and smoothed.)
      EXPECT_EQ(differingPixels(screen.shown, Screen::whole(layer), 3), 0)
          << "update " << updates << ": repainted where it said";
      if (before && layer.redrawing()) {
        EXPECT_GT(paintedPixels(Screen::whole(layer)), 1000) << "the picture before is shown";
      }
      ++updates;
    } while (layer.redrawing() && updates < 1000);
    EXPECT_EQ(differingPixels(layer.image(),
                              drawnAtOnce(model, paths, drawnFor.value_or(view), styles()), 0),
              0);
    return updates;
  };
  auto nothing = [](int) {};

  EXPECT_GT(drawInSlices(nothing), 8) << "the first picture";
  EXPECT_EQ(layer.wholeRedraws(), 1u);
  view = viewOf(0.07);
  EXPECT_GT(drawInSlices(nothing), 8) << "zoomed";
  view.surveyToScreen.translate(900, 400);
  EXPECT_GT(drawInSlices([&](int update) {
              if (update == 5) ids.insert(ids.begin(), "S");  // before all the others
            }),
            8)
      << "moved, a tag came";
  selected = "T3";
  EXPECT_GT(drawInSlices(nothing), 8) << "a new selection";
  EXPECT_EQ(layer.wholeRedraws(), 4u);

  // The view moves again while a picture is drawn: that one is finished, then one for the view.
  const TrailLayer::View first = viewOf(0.06);
  view = first;
  EXPECT_GT(drawInSlices(
                [&](int update) {
                  if (update == 3) view = viewOf(0.065);
                },
                first),
            8);
  EXPECT_GT(drawInSlices(nothing), 8) << "the view's";
  EXPECT_EQ(layer.wholeRedraws(), 6u);

  // Drawn as it grows, as before.
  for (int i = 0; i < 10; ++i) {
    feedTags(model, cycle++, ids);
    paths.sync(model, 15.0);
    screen.repaint(layer, layer.update(model, paths, view, styles(), cycle * kCycleMicros));
  }
  EXPECT_FALSE(layer.redrawing());
  EXPECT_EQ(layer.wholeRedraws(), 6u);
  EXPECT_EQ(differingPixels(screen.shown, Screen::whole(layer), 0), 0);
}

// Trails that start again while a picture is drawn in slices, or soon after they last did (a
// playback's moments), are drawn at once: slices would never make a picture.
TEST(TrailLayer, TrailsStartingAgainAreDrawnAtOnce) {
  MapModel model;
  for (int cycle = 0; cycle < 40; ++cycle) feedCycle(model, cycle);
  TrailLayer layer;
  layer.setSliceBudget(0, 40);
  TrailPaths paths;
  paths.sync(model, 15.0);
  layer.update(model, paths, viewOf(), stylesOf(model, ""), 0);
  EXPECT_TRUE(layer.redrawing());
  model.clear();
  for (int cycle = 0; cycle < 40; ++cycle) feedCycle(model, cycle);
  paths.sync(model, 15.0);
  layer.update(model, paths, viewOf(), stylesOf(model, ""), 0);
  EXPECT_FALSE(layer.redrawing()) << "started again while drawn in slices";
  EXPECT_EQ(
      differingPixels(layer.image(), drawnAtOnce(model, paths, viewOf(), stylesOf(model, "")), 0),
      0);

  model.clear();
  for (int cycle = 0; cycle < 40; ++cycle) feedCycle(model, cycle);
  paths.sync(model, 15.0);
  layer.update(model, paths, viewOf(), stylesOf(model, ""), 0);
  EXPECT_FALSE(layer.redrawing()) << "started again soon after";
  EXPECT_EQ(layer.wholeRedraws(), 3u);
}

ShownPart part(int x, int y, const char* text, QRgb colour = 0xFF000000) {
  return {QRect(x, y, 10, 10), QString::fromLatin1(text), colour};
}

// Only what went, came or changed is painted again, where it was and where it is.
TEST(ShownParts, ChangedPartsAreWhereThingsWentCameOrChanged) {
  struct Case {
    const char* what;
    std::vector<ShownPart> before;
    std::vector<ShownPart> after;
    QRegion expected;
  };
  const std::vector<Case> cases = {
      {"nothing changed, in another order",
       {part(0, 0, "A"), part(50, 0, "B")},
       {part(50, 0, "B"), part(0, 0, "A")},
       QRegion()},
      {"moved",
       {part(0, 0, "A"), part(50, 0, "B")},
       {part(0, 0, "A"), part(60, 5, "B")},
       QRegion(QRect(50, 0, 10, 10)) + QRect(60, 5, 10, 10)},
      {"came",
       {part(0, 0, "A")},
       {part(0, 0, "A"), part(30, 30, "C")},
       QRegion(QRect(30, 30, 10, 10))},
      {"went",
       {part(0, 0, "A"), part(30, 30, "C")},
       {part(0, 0, "A")},
       QRegion(QRect(30, 30, 10, 10))},
      {"faded in place",
       {part(0, 0, "A", 0xFF102030)},
       {part(0, 0, "A", 0x80102030)},
       QRegion(QRect(0, 0, 10, 10))},
      {"renamed in place", {part(0, 0, "A")}, {part(0, 0, "A2")}, QRegion(QRect(0, 0, 10, 10))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(changedParts(c.before, c.after), c.expected);
  }
}

}  // namespace
}  // namespace velk
