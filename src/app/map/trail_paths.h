#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/map/map_model.h"

namespace velk {

// Each tag's smoothed track as ready-made painter paths in the survey's frame (millimetres), so
// that a repaint only strokes them: the paths are extended as the track grows and cut where it
// is trimmed, never built anew for a repaint. A track is held in pieces of a bounded number of
// points, so that trimming its old end rebuilds one small piece at most.
//
// A track gets far more points than the screen can tell apart (16 a cycle, a few millimetres
// apart): a point closer than the given spacing to the last one kept is left out, so that a path
// has about one point per pixel it crosses. The points left out after the last kept one are
// within that spacing of it, under the tag's marker.
//
// A track that was not published for longer than kGapMicros (a reconnection, a tag out of
// reach) is broken there: no line is drawn across the gap, from where the tag was last seen to
// where it came back, since it did not go that way.
class TrailPaths {
 public:
  // Ten cycles: longer than a few cycles lost, shorter than any walk across a room.
  static constexpr std::int64_t kGapMicros = 800'000;
  // Lines of points, each drawn as one polyline.
  using Lines = std::vector<std::vector<QPointF>>;
  // A piece of a track: its kept points are numbered first up to end - 1 (see
  // TagTrail::trackAdded), both ends kept. Each piece starts at the last point of the one
  // before, so that the pieces join, except after a gap, where it starts at the point after it.
  // A piece cut at its old end starts at the track's oldest point, however close to the next one.
  struct Piece {
    QPainterPath path;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    QRectF bounds;                       // around the path's points
    std::vector<std::uint64_t> numbers;  // the path's points' numbers
  };
  static constexpr std::uint64_t kPointsPerPiece = 32;

  // Brings the paths up to the model's tracks, leaving out points closer than `minSpacingMm` to
  // the last point kept (0: every point). A spacing other than the last one builds the paths anew.
  void sync(const MapModel& model, double minSpacingMm = 0.0);
  // The tag's pieces, oldest first; nullptr for a tag without a track.
  const std::deque<Piece>* piecesOf(const std::string& tagId) const;
  // Where each tag's paths grew since the last take: the last point kept before, then the points
  // added after it, as lines broken where the track has a gap (a viewer that drew the paths draws
  // these on top instead of all again). A tag's paths that were cut or built anew meanwhile are
  // not told apart: the viewer that needs to know compares the pieces' first numbers.
  std::map<std::string, Lines> takeGrowth() { return std::exchange(growth_, {}); }
  // Around what each tag's paths lost at their old ends since the last take (the survey's
  // frame): the points dropped and the first one kept. A viewer that drew them erases there.
  std::map<std::string, QRectF> takeCuts() { return std::exchange(cuts_, {}); }
  // Counts the times the paths were built anew (new trails, a new spacing): a viewer that drew
  // them before draws them again.
  std::uint64_t builds() const { return builds_; }

 private:
  struct TagPaths {
    std::deque<Piece> pieces;
    std::uint64_t end = 0;  // the points looked at so far end here
  };
  void follow(const std::string& id, TagPaths& paths, const TagTrail& trail);
  // Cuts the piece at `from`: its points before go, `from` starts it; the points after stay.
  void cutAt(const std::string& id, Piece& piece, const TagTrail& trail, std::uint64_t from);
  void noteCut(const std::string& id, const QRectF& box);
  bool farEnough(QPointF from, QPointF to) const;

  std::map<std::string, TagPaths> tags_;
  std::map<std::string, Lines> growth_;
  std::map<std::string, QRectF> cuts_;
  std::uint64_t generation_ = 0;
  double minSpacingMm_ = 0.0;
  bool synced_ = false;
  std::uint64_t builds_ = 0;
};

}  // namespace velk
