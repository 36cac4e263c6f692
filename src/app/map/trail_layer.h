#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <QTransform>
#include <cstdint>
#include <deque>
#include <map>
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
// kTailRedrawMicros after the last round; anything else that changed redraws it all.
class TrailLayer {
 public:
  static constexpr std::int64_t kTailRedrawMicros = 250'000;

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
  // Copies the picture's part within `region` (the widget's coordinates).
  void draw(QPainter& painter, const QRegion& region) const;
  const QImage& image() const { return image_; }
  // Points that left the trail window are still drawn: an update after kTailRedrawMicros
  // removes them.
  bool tailPending() const { return !cut_.empty() || !erasing_.empty(); }
  // How often the whole picture was drawn (tests, the bench's questions).
  std::uint64_t wholeRedraws() const { return wholeRedraws_; }

 private:
  // What is drawn of one tag's raw positions: how many the model had had, and where each dot on
  // the picture is, oldest first.
  struct Drawn {
    std::uint64_t rawAdded = 0;
    std::deque<QRectF> dots;
  };
  void redrawWhole(const MapModel& model, const TrailPaths& paths);
  QRegion drawGrowth(const MapModel& model, TrailPaths& paths);
  // Notes where the picture shows what left the window.
  void noteCuts(const MapModel& model, TrailPaths& paths);
  void noteCut(const std::string& id, const QRect& box);
  // Erases the picture in the boxes and draws there what is left.
  void redrawCut(const MapModel& model, const TrailPaths& paths, const std::vector<QRect>& boxes);
  // Draws the trails, in the model's order, where they meet `within` (everywhere: none).
  void drawTrails(QPainter& painter, const MapModel& model, const TrailPaths& paths,
                  const QRect* within);

  QImage image_;
  View view_;
  std::map<std::string, TrailStyle> styles_;
  std::uint64_t generation_ = 0;
  bool drawn_ = false;
  std::map<std::string, Drawn> tags_;
  // Where the picture shows points that left the window, since the erasing at erasedAtMicros_:
  // a box for each tag, each erased and drawn again on its own.
  std::map<std::string, QRect> cut_;
  // Boxes due to be erased, a few each update.
  std::vector<QRect> erasing_;
  static constexpr std::size_t kBoxesPerUpdate = 8;
  std::int64_t erasedAtMicros_ = 0;
  std::uint64_t wholeRedraws_ = 0;
};

}  // namespace velk
