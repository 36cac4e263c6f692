#pragma once

#include <QPainterPath>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "app/map/map_model.h"

namespace velk {

// Each tag's smoothed track as ready-made painter paths in the survey's frame (millimetres), so
// that a repaint only strokes them: the paths are extended as the track grows and cut where it
// is trimmed, never built anew for a repaint. A track is held in pieces of a bounded number of
// points, so that trimming its old end rebuilds one small piece at most.
class TrailPaths {
 public:
  // A piece of a track: points numbered first up to end (see TagTrail::trackAdded). Each piece
  // starts at the last point of the one before, so that the pieces join.
  struct Piece {
    QPainterPath path;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
  };
  static constexpr std::uint64_t kPointsPerPiece = 128;

  // Brings the paths up to the model's tracks.
  void sync(const MapModel& model);
  // The tag's pieces, oldest first; nullptr for a tag without a track.
  const std::deque<Piece>* piecesOf(const std::string& tagId) const;

 private:
  struct TagPaths {
    std::deque<Piece> pieces;
    std::uint64_t end = 0;  // the points drawn so far end here
  };
  static void follow(TagPaths& paths, const TagTrail& trail);

  std::map<std::string, TagPaths> tags_;
  std::uint64_t generation_ = 0;
  bool synced_ = false;
};

}  // namespace velk
