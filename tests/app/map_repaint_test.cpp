#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/map/map_view.h"
#include "circle_walk.h"

namespace velk {
namespace {

// The map as the screen shows it after a whole repaint.
QImage wholeRepaint(MapView& view) {
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  view.render(&image);
  return image;
}

struct Walk {
  MapModel model;
  std::int64_t now = 0;
  int cycle = 0;

  Walk() {
    model.setTrailWindowMicros(3'000'000);
    LayoutEvent layout;
    layout.anchors = {{"A1", 0, 0}, {"A2", 6000, 0}, {"A3", 6000, 4000}, {"A4", 0, 4000}};
    model.onLayout(layout);
  }
  // One cycle: each tag a raw position and a stretch of track, along a circle of its own.
  void step(int tags) {
    now = cycle * 80'000;
    for (int tag = 0; tag < tags; ++tag) {
      const test::CircleWalk circle{3000, 2000, 1200.0 + 300 * tag, 60};
      test::walkCycle(model, "T" + std::to_string(tag), cycle, now, circle,
                      [tag](double step) { return step * 0.004 + tag; });
    }
    ++cycle;
  }
};

// Repainting only the part each frame says changed leaves the map as a whole repaint draws it:
// markers moved, labels moved with them, new points, a tag that came, a selection, and the old
// end of the trails gone after the window.
TEST(MapRepaint, ThePartsAFrameRepaintsLeaveTheWholeMapAsItIs) {
  Walk walk;
  MapView view(walk.model, [&walk] { return walk.now; });
  view.resize(640, 480);
  walk.step(3);
  // Sized and laid out as on screen; the display frame's timer is not let run: the test plays it.
  view.show();
  QCoreApplication::sendPostedEvents();
  QImage shown = wholeRepaint(view);
  int partial = 0;
  for (int frame = 0; frame < 80; ++frame) {
    walk.step(frame < 20 ? 3 : 5);
    if (frame == 40) walk.model.select("T2");
    const QRegion changed = view.prepareFrame();

    if (changed.boundingRect() != view.rect()) ++partial;
    // What the screen shows: the last picture, painted again where the frame changed.
    QPainter painter(&shown);
    // (render() puts the region's top left corner at the offset given.)
    view.render(&painter, changed.boundingRect().topLeft(), changed);
    painter.end();
    const QImage whole = wholeRepaint(view);

    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
      for (int x = 0; x < whole.width(); ++x) differing += shown.pixel(x, y) != whole.pixel(x, y);
    }
    ASSERT_EQ(differing, 0) << "frame " << frame << ": pixels left as they were";
  }
  EXPECT_GT(partial, 60) << "most frames repaint a part of the map only";
}

}  // namespace
}  // namespace velk
