#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <QTransform>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/map/map_model.h"
#include "app/map/trail_paths.h"

class QPainter;

namespace velk {

// How one tag's trail is drawn.
struct TrailStyle {
  QColor raw;          // the raw points' fill
  QColor track;        // the smoothed track's line
  double width = 1.0;  // the track's line, in pixels
  bool operator==(const TrailStyle&) const = default;
};

// The tags' trails drawn once into a picture of the map's size and kept: a repaint copies the
// part it needs. While the view, the styles and the trails' numbering stay as they were, the
// points added since the last update are drawn on top of what is there, and only their
// surroundings are told as changed. Where points left the trail window, the picture is erased
// and drawn again from what is left, a box per tag, a few boxes an update, starting at most
// kTailRedrawMicros after the last round.
//
// Anything else that changed draws a new picture, in a second image, tag by tag in the model's
// order (a long track a piece at a time), for at most kSliceMicros an update: at 32 tags with a
// minute's trail the whole takes longer than several display frames. Where a tag already drawn
// there changed meanwhile (new points, its old end gone) the new picture is erased and drawn
// again before it is shown, so that it ends as a picture drawn at once from the trails as they
// are then. Until then the screen shows the picture before, mapped from its view to the new one
// and still growing. A view or styles that change meanwhile wait for the picture under way, then
// draw the next; paths built anew (another spacing) start it again. Trails that start again (a new
// survey, a moment shown) while a picture is being drawn, or within kAtOnceMicros of the last time
// (a playback shows a moment a frame), are drawn at once: a picture drawn in slices would never be
// finished.
class TrailLayer {
 public:
  static constexpr std::int64_t kTailRedrawMicros = 250'000;
  static constexpr std::int64_t kSliceMicros = 4'000;
  static constexpr std::int64_t kAtOnceMicros = 1'000'000;

  // Where the layer is drawn: the widget's size and pixel ratio, and the survey's frame to it.
  struct View {
    QSize size;
    qreal pixelRatio = 1.0;
    QTransform surveyToScreen;
    bool operator==(const View&) const = default;
  };

  // Brings the picture up to the model's trails, with `paths` synced to the model. Returns the
  // part of the widget (its own coordinates) whose picture changed.
  QRegion update(const MapModel& model, TrailPaths& paths, const View& view,
                 const std::map<std::string, TrailStyle>& styles, std::int64_t nowMicros);
  // Copies the picture's part within `region` (the widget's coordinates), mapped to the view of
  // the last update if it was drawn for another.
  void draw(QPainter& painter, const QRegion& region) const;
  // The picture shown (in the view it was drawn for).
  const QImage& image() const { return shown_.image; }
  // Points that left the trail window are still drawn: an update after kTailRedrawMicros
  // removes them.
  bool tailPending() const { return !cut_.empty() || !erasing_.empty(); }
  // A new picture is being drawn: the next updates go on with it.
  bool redrawing() const { return next_.has_value(); }
  // How often a new whole picture was started, and how many updates drew the last one finished
  // (tests, the bench's questions).
  std::uint64_t wholeRedraws() const { return wholeRedraws_; }
  int lastRedrawUpdates() const { return lastRedrawUpdates_; }
  // How long an update may spend on a new picture, and how many dots and track points it draws
  // before it looks at the clock (tests: 0 and a few draw in many small slices).
  void setSliceBudget(std::int64_t micros, std::size_t leastItems);

 private:
  // What is drawn of one tag's raw positions: how many the model had had, and where each dot on
  // the picture is, oldest first.
  struct Drawn {
    std::uint64_t rawAdded = 0;
    std::deque<QRectF> dots;
  };
  struct Picture {
    QImage image;
    View view;
    std::map<std::string, TrailStyle> styles;
    std::uint64_t generation = 0;
    std::uint64_t pathsBuild = 0;
    std::map<std::string, Drawn> tags;
  };
  // A new picture being drawn: the tags before `tag` in the model's order are drawn, `tag`
  // itself its dots once started and its track's pieces that end up to drawnEnd.
  struct Redraw {
    Picture picture;
    std::string tag;
    bool started = false;
    std::uint64_t drawnEnd = 0;
    bool tagsDrawn = false;
    bool atOnce = false;
    int updates = 0;
    int repairUpdates = 0;
    // Where a tag drawn there changed since: erased and drawn again before the picture is shown.
    std::map<std::string, QRect> grown;
    std::map<std::string, QRect> cut;
  };
  class Budget;

  void startRedraw(const MapModel& model, const TrailPaths& paths, const View& view,
                   const std::map<std::string, TrailStyle>& styles, bool atOnce);
  // Notes what changed in the new picture's tags drawn so far.
  void noteInRedraw(const MapModel& model, const std::map<std::string, TrailPaths::Lines>& growth,
                    const std::map<std::string, QRectF>& cuts);
  // Draws on with the new picture; true when it is finished.
  bool drawOn(const MapModel& model, const TrailPaths& paths, Budget& budget);
  bool drawnInRedraw(const std::string& id) const;
  // Draws the points added since the last update on top of `picture`; returns where (its view).
  QRegion drawGrowth(Picture& picture, const MapModel& model,
                     const std::map<std::string, TrailPaths::Lines>& growth);
  // Notes where the picture shows what left the window.
  void noteCuts(const MapModel& model, const std::map<std::string, QRectF>& cuts);
  // Erases the picture in the box and draws there what is left.
  void redrawIn(QPainter& painter, Picture& picture, const MapModel& model, const TrailPaths& paths,
                const QRect& box);
  // Draws the trails, in the model's order, where they meet `within`.
  void drawTrails(QPainter& painter, Picture& picture, const MapModel& model,
                  const TrailPaths& paths, const QRect& within);
  // The shown picture's view to the last update's.
  QTransform shownToTarget() const;

  Picture shown_;
  bool drawn_ = false;
  View target_;
  std::optional<Redraw> next_;
  QImage spare_;
  // When the trails last started again with a new picture (a steady clock's microseconds).
  std::optional<std::int64_t> restartedAt_;
  // Where the picture shows points that left the window, since the erasing at erasedAtMicros_:
  // a box for each tag, each erased and drawn again on its own.
  std::map<std::string, QRect> cut_;
  // Boxes due to be erased, a few each update.
  std::vector<QRect> erasing_;
  static constexpr std::size_t kBoxesPerUpdate = 8;
  std::int64_t erasedAtMicros_ = 0;
  std::uint64_t wholeRedraws_ = 0;
  int lastRedrawUpdates_ = 0;
  std::int64_t sliceMicros_ = kSliceMicros;
  std::size_t leastItems_ = 2000;
};

}  // namespace velk
