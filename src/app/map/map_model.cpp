/*
 * Turns the pipeline's layout and position events into the state the map draws, and tells the
 * observers once that state is updated. Positions pass two gates, a held feed and a wait for the
 * next layout, before they are filed under their tag and trimmed to the trail window. Points stay
 * in the survey's frame; only the content rectangle is computed through the site frame. Two
 * generation counters let a viewer that draws incrementally know when its layout or its trails are
 * no longer a continuation.
 */
#include "app/map/map_model.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

std::optional<Point2> latestOf(const TagTrail& trail) {
  if (!trail.track.empty()) return Point2{trail.track.back().x, trail.track.back().y};
  if (!trail.raw.empty()) return Point2{trail.raw.back().x, trail.raw.back().y};
  return std::nullopt;
}

}  // namespace

void MapModel::onLayout(const LayoutEvent& event) {
  if (liveFeedHeld_) return;
  if (event.anchors == layout_) return;
  // Positions of an earlier survey are in that survey's frame: they would not line up with the
  // new layout, so the trails start again.
  awaitingLayout_ = false;
  layout_ = event.anchors;
  ++layoutGeneration_;
  ++trailsGeneration_;
  // The tags stay in the map with their last heard time and point counters; only their points go,
  // so a tag has no position until its next event.
  for (auto& [id, trail] : tags_) {
    trail.raw.clear();
    trail.track.clear();
  }
  notifyListeners();
}

void MapModel::onLayoutCleared(const LayoutClearedEvent& /*event*/) {
  if (liveFeedHeld_) return;
  // Set before the empty check, so that positions are turned away even when there was no layout to
  // forget.
  awaitingLayout_ = true;
  if (layout_.empty()) return;
  layout_.clear();
  ++layoutGeneration_;
  ++trailsGeneration_;
  for (auto& [id, trail] : tags_) {
    trail.raw.clear();
    trail.track.clear();
  }
  notifyListeners();
}

void MapModel::onRawPosition(const RawPositionEvent& event) {
  // Turned away before heard(), so a tag's last heard time does not move either.
  if (liveFeedHeld_ || awaitingLayout_) return;
  TagTrail& trail = heard(event.tagId, event.timeMicros);
  trail.raw.push_back(
      {event.timeMicros, static_cast<double>(event.x), static_cast<double>(event.y)});
  ++trail.rawAdded;
  trim(trail, event.timeMicros);
  notifyListeners();
}

void MapModel::onTrackCycle(const TrackCycleEvent& event) {
  if (liveFeedHeld_ || awaitingLayout_) return;
  TagTrail& trail = heard(event.tagId, event.timeMicros);
  for (const auto& period : event.periods) {
    if (!period) continue;
    const TimedPoint point{event.timeMicros, static_cast<double>(period->x),
                           static_cast<double>(period->y)};
    // A cycle often repeats one point in several periods; one is enough for the line.
    if (!trail.track.empty() && trail.track.back().x == point.x &&
        trail.track.back().y == point.y) {
      // The kept point takes the newer time, so a tag standing still does not see it age out.
      // trackAdded stays as it is, because no point was added.
      trail.track.back().timeMicros = point.timeMicros;
      continue;
    }
    trail.track.push_back(point);
    ++trail.trackAdded;
  }
  trim(trail, event.timeMicros);
  notifyListeners();
}

void MapModel::showMoment(const std::vector<LocatedAnchor>& layout,
                          std::map<std::string, TagTrail> tags) {
  if (layout != layout_) {
    layout_ = layout;
    ++layoutGeneration_;
  }
  tags_ = std::move(tags);
  // The moment's points are numbered as it was built, not after the ones shown before.
  ++trailsGeneration_;
  notifyListeners();
}

TagTrail& MapModel::heard(const std::string& tagId, std::int64_t timeMicros) {
  TagTrail& trail = tags_[tagId];
  // An event that comes late never turns the time back, which would fade the tag too early.
  trail.lastHeardMicros = std::max(trail.lastHeardMicros, timeMicros);
  return trail;
}

void MapModel::trim(TagTrail& trail, std::int64_t nowMicros) const {
  // Points are dropped from the front only, which relies on their being in time order. With a
  // window of 10 s and now at 25 s, a point at 15 s stays and an older one goes.
  const std::int64_t oldest = nowMicros - trailWindowMicros_;
  auto tooOld = [oldest](const TimedPoint& p) { return p.timeMicros < oldest; };
  while (!trail.raw.empty() && tooOld(trail.raw.front())) trail.raw.pop_front();
  // The track keeps its latest point whatever its age: it is where the tag was last seen.
  while (trail.track.size() > 1 && tooOld(trail.track.front())) trail.track.pop_front();
}

std::optional<Point2> MapModel::latestPosition(const std::string& tagId) const {
  const auto found = tags_.find(tagId);
  if (found == tags_.end()) return std::nullopt;
  return latestOf(found->second);
}

void MapModel::setTrailWindowMicros(std::int64_t window) {
  window = std::max<std::int64_t>(window, 0);
  if (window == trailWindowMicros_) return;
  trailWindowMicros_ = window;
  for (auto& [id, trail] : tags_) {
    // Each tag is measured from its own newest point, as no clock is at hand here. A wider window
    // cannot bring back points already dropped.
    const std::int64_t newest = std::max(trail.raw.empty() ? 0 : trail.raw.back().timeMicros,
                                         trail.track.empty() ? 0 : trail.track.back().timeMicros);
    trim(trail, newest);
  }
  notifyListeners();
}

// Does not notify: the caller redraws when this returns true.
bool MapModel::prune(std::int64_t nowMicros) {
  bool dropped = false;
  for (auto& [id, trail] : tags_) {
    const std::size_t before = trail.raw.size() + trail.track.size();
    trim(trail, nowMicros);
    dropped = dropped || trail.raw.size() + trail.track.size() != before;
  }
  return dropped;
}

bool MapModel::anyFading(std::int64_t nowMicros) const {
  for (const auto& [id, trail] : tags_) {
    const std::int64_t silence = nowMicros - trail.lastHeardMicros;
    if (silence > kFreshMicros && silence < kFadedMicros) return true;
  }
  return false;
}

double MapModel::fadeOpacity(std::int64_t lastHeardMicros, std::int64_t nowMicros) {
  const std::int64_t silence = nowMicros - lastHeardMicros;
  if (silence <= kFreshMicros) return 1.0;
  if (silence >= kFadedMicros) return kFadedOpacity;
  // A silence of 4 s is halfway from 2 s to 6 s, so the opacity is 1 - 0.5 * 0.75 = 0.625.
  const double progress = static_cast<double>(silence - kFreshMicros) /
                          static_cast<double>(kFadedMicros - kFreshMicros);
  return 1.0 - progress * (1.0 - kFadedOpacity);
}

double MapModel::opacity(const std::string& tagId, std::int64_t nowMicros) const {
  const auto found = tags_.find(tagId);
  if (found == tags_.end()) return kFadedOpacity;
  return fadeOpacity(found->second.lastHeardMicros, nowMicros);
}

void MapModel::select(const std::string& tagId) {
  if (tagId == selected_) return;
  selected_ = tagId;
  notifyListeners();
}

void MapModel::setSiteSettings(const SiteSettings& settings) {
  if (settings == settings_) return;
  settings_ = settings;
  notifyListeners();
}

std::optional<MapRect> MapModel::contentRect() const {
  std::optional<MapRect> box;
  auto include = [&box](Point2 p) {
    // One NaN or infinite coordinate would spoil the whole rectangle, and with it the view's
    // scale.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (!box) {
      box = MapRect{p.x, p.y, p.x, p.y};
      return;
    }
    box->left = std::min(box->left, p.x);
    box->right = std::max(box->right, p.x);
    box->bottom = std::min(box->bottom, p.y);
    box->top = std::max(box->top, p.y);
  };
  for (const auto& anchor : layout_) include(toSite(anchor.x, anchor.y));
  for (const auto& [id, trail] : tags_) {
    if (const auto p = latestOf(trail)) include(toSite(p->x, p->y));
  }
  return box;
}

std::optional<MapRect> MapModel::fitRect() const {
  const std::optional<MapRect> box = contentRect();
  if (!box) return std::nullopt;
  return withFitMargin(*box);
}

MapRect MapModel::withFitMargin(const MapRect& box) {
  // A box of 8000 by 3000 mm gets 800 mm on every side; a single point, with no size, gets the
  // minimum of 500 mm.
  const double margin =
      std::max(kMinFitMarginMm, kFitMarginFraction * std::max(box.width(), box.height()));
  return MapRect{box.left - margin, box.bottom - margin, box.right + margin, box.top + margin};
}

void MapModel::clearForNewSurvey() {
  // Raised before the trails go, so that a position arriving after them is already turned away.
  awaitingLayout_ = true;
  clear();
}

void MapModel::clear() {
  layout_.clear();
  // Removes the tags' counters too, so point numbers start again from zero. The selection, the
  // filter and the site frame stay.
  tags_.clear();
  ++layoutGeneration_;
  ++trailsGeneration_;
  notifyListeners();
}

// Affects drawing only: points of tags left out are still collected, so their trails are complete
// when shown again.
void MapModel::setTrailFilter(std::set<std::string> tags) {
  if (tags == trailFilter_) return;
  trailFilter_ = std::move(tags);
  notifyListeners();
}

}  // namespace velk
