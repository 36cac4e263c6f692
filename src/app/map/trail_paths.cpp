#include "app/map/trail_paths.h"

#include <algorithm>

namespace velk {
namespace {

QPointF pointOf(const TagTrail& trail, std::uint64_t number) {
  const std::uint64_t first = trail.trackAdded - trail.track.size();
  const TrailPoint& p = trail.track[static_cast<std::size_t>(number - first)];
  return {p.x, p.y};
}

QPointF lastPointOf(const QPainterPath& path) {
  return path.elementAt(path.elementCount() - 1);
}

// Starts the piece's path at `p`.
void startAt(TrailPaths::Piece& piece, QPointF p) {
  piece.path.moveTo(p);
  piece.bounds = QRectF(p, QSizeF(0, 0));
}

void extendTo(TrailPaths::Piece& piece, QPointF p) {
  piece.path.lineTo(p);
  QRectF& b = piece.bounds;
  b.setCoords(std::min(b.left(), p.x()), std::min(b.top(), p.y()), std::max(b.right(), p.x()),
              std::max(b.bottom(), p.y()));
}

}  // namespace

bool TrailPaths::farEnough(QPointF from, QPointF to) const {
  const QPointF d = to - from;
  return d.x() * d.x() + d.y() * d.y() >= minSpacingMm_ * minSpacingMm_;
}

void TrailPaths::rebuild(Piece& piece, const TagTrail& trail) const {
  piece.path.clear();
  QPointF kept = pointOf(trail, piece.first);
  startAt(piece, kept);
  for (std::uint64_t n = piece.first + 1; n < piece.end; ++n) {
    const QPointF p = pointOf(trail, n);
    // The piece's last point is where the next piece starts: kept whatever its spacing.
    if (n + 1 < piece.end && !farEnough(kept, p)) continue;
    extendTo(piece, p);
    kept = p;
  }
}

void TrailPaths::sync(const MapModel& model, double minSpacingMm) {
  minSpacingMm = std::max(minSpacingMm, 0.0);
  if (!synced_ || model.trailsGeneration() != generation_ || minSpacingMm != minSpacingMm_) {
    tags_.clear();
    growth_.clear();
    cuts_.clear();
    generation_ = model.trailsGeneration();
    minSpacingMm_ = minSpacingMm;
    synced_ = true;
  }
  for (const auto& [id, trail] : model.tags()) follow(id, tags_[id], trail);
}

void TrailPaths::follow(const std::string& id, TagPaths& paths, const TagTrail& trail) {
  const std::uint64_t end = trail.trackAdded;
  const std::uint64_t from = end - trail.track.size();
  if (paths.end > end) paths = TagPaths{};  // numbered afresh: drawn afresh
  // Pieces whose points were all trimmed go; a piece cut at its old end is rebuilt.
  while (!paths.pieces.empty() && paths.pieces.front().end <= from) {
    cuts_.push_back(paths.pieces.front().bounds);
    paths.pieces.pop_front();
  }
  if (!paths.pieces.empty() && paths.pieces.front().first < from) {
    cuts_.push_back(paths.pieces.front().bounds);
    paths.pieces.front().first = from;
    rebuild(paths.pieces.front(), trail);
  }
  // Every kept point was trimmed: the points left out after the last are looked at again.
  if (paths.pieces.empty()) paths.end = std::min(paths.end, from);
  std::uint64_t next = std::max(paths.end, from);
  if (next >= end) {
    paths.end = std::max(paths.end, end);
    return;
  }
  std::vector<QPointF>& grown = growth_[id];
  if (paths.pieces.empty()) {
    Piece piece;
    piece.first = next;
    piece.end = next + 1;
    startAt(piece, pointOf(trail, next));
    paths.pieces.push_back(std::move(piece));
    ++next;
  }
  if (grown.empty()) grown.push_back(lastPointOf(paths.pieces.back().path));
  for (; next < end; ++next) {
    const QPointF p = pointOf(trail, next);
    if (!farEnough(lastPointOf(paths.pieces.back().path), p)) continue;
    if (static_cast<std::uint64_t>(paths.pieces.back().path.elementCount()) >= kPointsPerPiece) {
      Piece piece;
      piece.first = paths.pieces.back().end - 1;
      piece.end = paths.pieces.back().end;
      startAt(piece, lastPointOf(paths.pieces.back().path));
      paths.pieces.push_back(std::move(piece));
    }
    Piece& last = paths.pieces.back();
    extendTo(last, p);
    last.end = next + 1;
    grown.push_back(p);
  }
  if (grown.size() < 2) growth_.erase(id);
  paths.end = end;
}

const std::deque<TrailPaths::Piece>* TrailPaths::piecesOf(const std::string& tagId) const {
  const auto found = tags_.find(tagId);
  return found == tags_.end() ? nullptr : &found->second.pieces;
}

}  // namespace velk
