#include "app/map/trail_paths.h"

#include <algorithm>

namespace velk {
namespace {

QPointF pointOf(const TagTrail& trail, std::uint64_t number) {
  const std::uint64_t first = trail.trackAdded - trail.track.size();
  const TimedPoint& p = trail.track[static_cast<std::size_t>(number - first)];
  return {p.x, p.y};
}

std::int64_t timeOf(const TagTrail& trail, std::uint64_t number) {
  const std::uint64_t first = trail.trackAdded - trail.track.size();
  return trail.track[static_cast<std::size_t>(number - first)].timeMicros;
}

QPointF lastPointOf(const QPainterPath& path) {
  return path.elementAt(path.elementCount() - 1);
}

void include(QRectF& b, QPointF p) {
  b.setCoords(std::min(b.left(), p.x()), std::min(b.top(), p.y()), std::max(b.right(), p.x()),
              std::max(b.bottom(), p.y()));
}

// Starts the piece's path at point number `n`, `p`.
void startAt(TrailPaths::Piece& piece, std::uint64_t n, QPointF p) {
  piece.path.moveTo(p);
  piece.bounds = QRectF(p, QSizeF(0, 0));
  piece.numbers.assign(1, n);
}

void extendTo(TrailPaths::Piece& piece, std::uint64_t n, QPointF p) {
  piece.path.lineTo(p);
  piece.numbers.push_back(n);
  include(piece.bounds, p);
}

}  // namespace

bool TrailPaths::farEnough(QPointF from, QPointF to) const {
  const QPointF d = to - from;
  return d.x() * d.x() + d.y() * d.y() >= minSpacingMm_ * minSpacingMm_;
}

void TrailPaths::noteCut(const std::string& id, const QRectF& box) {
  auto [at, added] = cuts_.emplace(id, box);
  if (!added) {
    include(at->second, box.topLeft());
    include(at->second, box.bottomRight());
  }
}

void TrailPaths::cutAt(const std::string& id, Piece& piece, const TagTrail& trail,
                       std::uint64_t from) {
  // What changes on screen: the points dropped and the line from the last of them to the first
  // kept, which now starts at `from` (between the two, a point left out before: it may lie
  // beside the line that was drawn).
  std::size_t kept = 0;
  while (kept < piece.numbers.size() && piece.numbers[kept] < from) ++kept;
  QRectF gone(piece.path.elementAt(0), QSizeF(0, 0));
  for (std::size_t i = 0; i <= kept && i < piece.numbers.size(); ++i)
    include(gone, piece.path.elementAt(static_cast<int>(i)));
  include(gone, pointOf(trail, from));
  noteCut(id, gone);
  const std::vector<std::uint64_t> numbers = piece.numbers;
  piece.path.clear();
  startAt(piece, from, pointOf(trail, from));
  for (std::size_t i = kept; i < numbers.size(); ++i) {
    if (numbers[i] > from) extendTo(piece, numbers[i], pointOf(trail, numbers[i]));
  }
  piece.first = from;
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
    ++builds_;
  }
  for (const auto& [id, trail] : model.tags()) follow(id, tags_[id], trail);
}

void TrailPaths::follow(const std::string& id, TagPaths& paths, const TagTrail& trail) {
  const std::uint64_t end = trail.trackAdded;
  const std::uint64_t from = end - trail.track.size();
  if (paths.end > end) {  // numbered afresh: drawn afresh
    paths = TagPaths{};
    ++builds_;
  }
  // Pieces whose points were all trimmed go; a piece cut at its old end is rebuilt.
  while (!paths.pieces.empty() && paths.pieces.front().end <= from) {
    noteCut(id, paths.pieces.front().bounds);
    paths.pieces.pop_front();
  }
  if (!paths.pieces.empty() && paths.pieces.front().first < from)
    cutAt(id, paths.pieces.front(), trail, from);
  // Every kept point was trimmed: the points left out after the last are looked at again.
  if (paths.pieces.empty()) paths.end = std::min(paths.end, from);
  std::uint64_t next = std::max(paths.end, from);
  if (next >= end) {
    paths.end = std::max(paths.end, end);
    return;
  }
  Lines& grown = growth_[id];
  if (paths.pieces.empty()) {
    Piece piece;
    piece.first = next;
    piece.end = next + 1;
    startAt(piece, next, pointOf(trail, next));
    paths.pieces.push_back(std::move(piece));
    ++next;
  }
  if (grown.empty()) grown.push_back({lastPointOf(paths.pieces.back().path)});
  for (; next < end; ++next) {
    const QPointF p = pointOf(trail, next);
    const Piece& before = paths.pieces.back();
    // The track's point before (drawn or left out for the spacing): a tag that stood still was
    // still published.
    const std::uint64_t previous = next > from ? next - 1 : before.numbers.back();
    if (timeOf(trail, next) - timeOf(trail, previous) > kGapMicros) {
      // The tag was not seen on the way between: the line starts again where it came back.
      Piece piece;
      piece.first = next;
      piece.end = next + 1;
      startAt(piece, next, p);
      paths.pieces.push_back(std::move(piece));
      grown.push_back({p});
      continue;
    }
    if (!farEnough(lastPointOf(before.path), p)) continue;
    if (static_cast<std::uint64_t>(before.path.elementCount()) >= kPointsPerPiece) {
      Piece piece;
      piece.first = before.end - 1;
      piece.end = before.end;
      startAt(piece, piece.first, lastPointOf(before.path));
      paths.pieces.push_back(std::move(piece));
    }
    Piece& last = paths.pieces.back();
    extendTo(last, next, p);
    last.end = next + 1;
    grown.back().push_back(p);
  }
  std::erase_if(grown, [](const std::vector<QPointF>& line) { return line.size() < 2; });
  if (grown.empty()) growth_.erase(id);
  paths.end = end;
}

const std::deque<TrailPaths::Piece>* TrailPaths::piecesOf(const std::string& tagId) const {
  const auto found = tags_.find(tagId);
  return found == tags_.end() ? nullptr : &found->second.pieces;
}

}  // namespace velk
