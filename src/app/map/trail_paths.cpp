/*
 * Extends each tag's painter paths by the points added since the last sync. Points go by their
 * running number instead of their index in the track, so trimming the old end does not renumber
 * what is already drawn. A change of the model's trail generation discards all paths; otherwise
 * trimmed pieces are dropped, a cut one is rebuilt and new points are appended.
 */
#include "app/map/trail_paths.h"

#include <algorithm>

namespace velk {
namespace {

// With 1000 points added and 300 still held, the first has number 700 and index 0. The number must
// lie within the held range, as it is not checked here.
QPointF pointOf(const TagTrail& trail, std::uint64_t number) {
  const std::uint64_t first = trail.trackAdded - trail.track.size();
  const TrailPoint& p = trail.track[static_cast<std::size_t>(number - first)];
  return {p.x, p.y};
}

// The piece's path over its points [first, end) of the track.
void rebuild(TrailPaths::Piece& piece, const TagTrail& trail) {
  piece.path.clear();
  piece.path.moveTo(pointOf(trail, piece.first));
  for (std::uint64_t n = piece.first + 1; n < piece.end; ++n) piece.path.lineTo(pointOf(trail, n));
}

}  // namespace

void TrailPaths::sync(const MapModel& model) {
  if (!synced_ || model.trailsGeneration() != generation_) {
    tags_.clear();
    generation_ = model.trailsGeneration();
    synced_ = true;
  }
  for (const auto& [id, trail] : model.tags()) follow(tags_[id], trail);
}

void TrailPaths::follow(TagPaths& paths, const TagTrail& trail) {
  const std::uint64_t end = trail.trackAdded;
  const std::uint64_t from = end - trail.track.size();
  if (paths.end > end) paths = TagPaths{};  // numbered afresh: drawn afresh
  // Pieces whose points were all trimmed go; a piece cut at its old end is rebuilt.
  while (!paths.pieces.empty() && paths.pieces.front().end <= from) paths.pieces.pop_front();
  if (!paths.pieces.empty() && paths.pieces.front().first < from) {
    paths.pieces.front().first = from;
    rebuild(paths.pieces.front(), trail);
  }
  // Skips points already drawn, and also those trimmed before they were ever drawn.
  std::uint64_t next = std::max(paths.end, from);
  if (next < end && paths.pieces.empty()) {
    Piece piece;
    piece.first = next;
    piece.end = next + 1;
    piece.path.moveTo(pointOf(trail, next));
    paths.pieces.push_back(std::move(piece));
    ++next;
  }
  for (; next < end; ++next) {
    // A piece covering 0 to 127 is full with its 128 points; the next one starts at 127 again, so
    // the line from 127 to 128 is not lost.
    if (paths.pieces.back().end - paths.pieces.back().first >= kPointsPerPiece) {
      Piece piece;
      piece.first = paths.pieces.back().end - 1;
      piece.end = paths.pieces.back().end;
      piece.path.moveTo(pointOf(trail, piece.first));
      paths.pieces.push_back(std::move(piece));
    }
    Piece& last = paths.pieces.back();
    last.path.lineTo(pointOf(trail, next));
    last.end = next + 1;
  }
  paths.end = end;
}

const std::deque<TrailPaths::Piece>* TrailPaths::piecesOf(const std::string& tagId) const {
  const auto found = tags_.find(tagId);
  return found == tags_.end() ? nullptr : &found->second.pieces;
}

}  // namespace velk
