// The map's view while it follows its content: it moves when something left it, with room to
// spare, so that walking tags move it (and draw the trails anew) seldom.
#include <gtest/gtest.h>

#include "app/map/map_view.h"

namespace velk {
namespace {

struct Room {
  MapModel model;
  std::int64_t now = 0;
  MapView view{model, [this] { return now; }};

  Room() {
    view.resize(640, 480);
    LayoutEvent layout;
    layout.anchors = {{"A1", 0, 0}, {"A2", 8000, 0}, {"A3", 8000, 5000}, {"A4", 0, 5000}};
    model.onLayout(layout);
  }
  void tagAt(double x, double y) {
    now += 80'000;
    RawPositionEvent raw;
    raw.tagId = "T1";
    raw.timeMicros = now;
    raw.x = static_cast<std::int64_t>(x);
    raw.y = static_cast<std::int64_t>(y);
    model.onRawPosition(raw);
  }
  bool inView(double x, double y) const {
    const QPointF at = view.toScreen(x, y);
    return at.x() >= 0 && at.x() <= view.width() && at.y() >= 0 && at.y() <= view.height();
  }
};

// Counts the view's moves.
struct Moves {
  const MapView& view;
  double scale = view.pixelsPerMm();
  QPointF centre = view.centre();
  int count = 0;
  bool moved() {
    if (view.pixelsPerMm() == scale && view.centre() == centre) return false;
    scale = view.pixelsPerMm();
    centre = view.centre();
    ++count;
    return true;
  }
};

TEST(MapFollow, ATagWalkingOutMovesTheViewOnlyWhenItLeavesItAndThenWithRoom) {
  Room room;
  const double fitted = room.view.pixelsPerMm();
  ASSERT_TRUE(room.view.followsContent());
  Moves moves{room.view};
  // A tag walks from the middle of the room to 12 m east of it, 5 cm a cycle.
  for (double x = 4000; x <= 20000; x += 50) {
    room.tagAt(x, 2500);
    ASSERT_TRUE(room.inView(x, 2500)) << x;
    if (moves.moved()) {
      // Moved because the tag reached the edge: now it has a fifth of the view ahead of it.
      EXPECT_LT(room.view.toScreen(x, 2500).x(), room.view.width() * 0.85) << x;
    }
  }
  EXPECT_GE(moves.count, 1);
  EXPECT_LE(moves.count, 5) << "a refit each time past the margin would be hundreds";
  for (const auto& anchor : room.model.layout()) EXPECT_TRUE(room.inView(anchor.x, anchor.y));
  EXPECT_TRUE(room.view.followsContent());

  // Back and forth across where the view last moved: it stays.
  const int before = moves.count;
  for (int step = 0; step < 200; ++step) room.tagAt(step % 2 == 0 ? 17000 : 20000, 2500);
  EXPECT_FALSE(moves.moved());
  EXPECT_EQ(moves.count, before);

  // Back in the room: what there is fills a small part of the view, which closes in again (with
  // room to spare).
  const double far = room.view.pixelsPerMm();
  room.tagAt(4000, 2500);
  EXPECT_TRUE(moves.moved());
  EXPECT_GT(room.view.pixelsPerMm(), far * 2);
  EXPECT_LT(room.view.pixelsPerMm(), fitted);
  for (const auto& anchor : room.model.layout()) EXPECT_TRUE(room.inView(anchor.x, anchor.y));

  // "f" fits as before, and the operator's zoom stops the following.
  room.view.fit();
  EXPECT_DOUBLE_EQ(room.view.pixelsPerMm(), fitted);
  room.view.zoomAt(QPointF(320, 240), 1.5);
  EXPECT_FALSE(room.view.followsContent());
  Moves still{room.view};
  for (double x = 4000; x <= 20000; x += 500) room.tagAt(x, 2500);
  EXPECT_EQ(still.count, 0);
}

// A new survey is shown whole, as fit() shows it.
TEST(MapFollow, ANewSurveyIsFitted) {
  Room room;
  room.tagAt(15000, 2500);
  LayoutEvent layout;
  layout.anchors = {{"A1", 0, 0}, {"A2", 4000, 0}, {"A3", 4000, 3000}};
  room.model.onLayout(layout);
  const double shown = room.view.pixelsPerMm();
  room.view.fit();
  EXPECT_DOUBLE_EQ(room.view.pixelsPerMm(), shown);
}

}  // namespace
}  // namespace velk
