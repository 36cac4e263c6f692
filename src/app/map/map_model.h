#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/map/site_settings.h"
#include "core/model/timed_point.h"
#include "core/ports/output_sink.h"
#include "core/runtime/observable.h"
#include "core/site/site_frame.h"

namespace velk {

// One tag as the map shows it: its raw positions (drawn as faint points), its smoothed track
// (drawn as a line), both over the trail window, and when it was last heard.
struct TagTrail {
  std::deque<TimedPoint> raw;
  std::deque<TimedPoint> track;
  std::int64_t lastHeardMicros = 0;
  // How many points were ever added to `track`: its points are numbered trackAdded - size() up
  // to trackAdded, so that a viewer can extend what it drew instead of drawing it anew (points
  // are only added at the end and dropped at the front, until the trails start again).
  std::uint64_t trackAdded = 0;
  // How many points were ever added to `raw`, for the same reason.
  std::uint64_t rawAdded = 0;
};

// An axis-aligned rectangle in the site frame (millimetres, y up).
struct MapRect {
  double left = 0.0;
  double bottom = 0.0;
  double right = 0.0;
  double top = 0.0;
  double width() const { return right - left; }
  double height() const { return top - bottom; }
  bool operator==(const MapRect&) const = default;
};

// What the live map shows, kept apart from drawing: the surveyed layout, each tag's trail, the
// selected tag and the site frame the operator aligned the layout with. It is fed as an output
// sink, on the pipeline's thread, and tells its observers after every change.
class MapModel final : public OutputSink, public Observable {
 public:
  static constexpr std::int64_t kDefaultTrailMicros = 10'000'000;
  // A tag is drawn at full strength for kFreshMicros after it was last heard, then fades until
  // kFadedMicros, and stays at kFadedOpacity from then on: still there, visibly out of date.
  static constexpr std::int64_t kFreshMicros = 2'000'000;
  static constexpr std::int64_t kFadedMicros = 6'000'000;
  static constexpr double kFadedOpacity = 0.25;
  // Around what fit() shows: a tenth of the larger side, and never less than half a metre.
  static constexpr double kFitMarginFraction = 0.1;
  static constexpr double kMinFitMarginMm = 500.0;

  // OutputSink
  void onLayout(const LayoutEvent& event) override;
  // "Survey again": the anchors are no longer where the map put them; the map waits for the
  // next layout, and the trails (in the old layout's frame) start again with it.
  void onLayoutCleared(const LayoutClearedEvent& event) override;
  void onRawPosition(const RawPositionEvent& event) override;
  void onTrackCycle(const TrackCycleEvent& event) override;

  // ---- what is shown ----
  bool hasLayout() const { return !layout_.empty(); }
  const std::vector<LocatedAnchor>& layout() const { return layout_; }
  // Counts the layouts that replaced an earlier different one (or the first), so that a viewer
  // can tell a new survey from a repeated one.
  int layoutGeneration() const { return layoutGeneration_; }
  const std::map<std::string, TagTrail>& tags() const { return tags_; }
  // Moves whenever the trails start again (a new layout, "survey again", clear, a moment shown):
  // numbering of points starts again with it.
  std::uint64_t trailsGeneration() const { return trailsGeneration_; }
  // The tag's latest position in the survey's frame: its smoothed track where it has one, else its
  // latest raw position.
  std::optional<Point2> latestPosition(const std::string& tagId) const;

  // ---- trail window ----
  void setTrailWindowMicros(std::int64_t window);
  std::int64_t trailWindowMicros() const { return trailWindowMicros_; }
  // Drops trail points older than the window before `nowMicros`, for tags that fell silent.
  // True when it dropped any.
  bool prune(std::int64_t nowMicros);
  // Whether any tag is fading at `nowMicros` (its strength changes as time passes).
  bool anyFading(std::int64_t nowMicros) const;

  // ---- fading ----
  static double fadeOpacity(std::int64_t lastHeardMicros, std::int64_t nowMicros);
  double opacity(const std::string& tagId, std::int64_t nowMicros) const;

  // ---- which tags' trails are drawn ----
  // Only these tags' trails (their markers stay); empty: every tag's.
  void setTrailFilter(std::set<std::string> tags);
  const std::set<std::string>& trailFilter() const { return trailFilter_; }
  bool showsTrailOf(const std::string& tagId) const {
    return trailFilter_.empty() || trailFilter_.contains(tagId);
  }

  // ---- selection ----
  void select(const std::string& tagId);  // empty: none
  const std::string& selectedTag() const { return selected_; }

  // ---- site frame ----
  void setSiteSettings(const SiteSettings& settings);
  const SiteSettings& siteSettings() const { return settings_; }
  Point2 toSite(double surveyX, double surveyY) const {
    return settings_.frame.toSite(surveyX, surveyY);
  }
  // All anchors and every tag's latest position, in the site frame; nothing when there is nothing
  // to show.
  std::optional<MapRect> contentRect() const;
  // The content's rectangle with a margin.
  std::optional<MapRect> fitRect() const;
  static MapRect withFitMargin(const MapRect& content);

  // Forgets the layout and the trails (a new session).
  void clear();
  // "Survey again": forgets the layout and the trails, and lets positions still on their way
  // (computed in the forgotten layout's frame) go by until the next layout arrives.
  void clearForNewSurvey();

  // ---- a moment other than now (playback, a look back) ----
  // Shows the layout and every tag's trail as given, replacing what was shown (the selection and
  // the site frame stay), with one notification. A layout unlike the one shown counts as new.
  void showMoment(const std::vector<LocatedAnchor>& layout, std::map<std::string, TagTrail> tags);
  // While held, the pipeline's events are let go by: the map keeps showing the moment it was
  // given. Released, they are shown again from the next one on.
  void holdLiveFeed(bool held) { liveFeedHeld_ = held; }
  bool liveFeedHeld() const { return liveFeedHeld_; }

 private:
  TagTrail& heard(const std::string& tagId, std::int64_t timeMicros);
  void trim(TagTrail& trail, std::int64_t nowMicros) const;

  std::vector<LocatedAnchor> layout_;
  int layoutGeneration_ = 0;
  std::atomic<bool> liveFeedHeld_{false};
  std::atomic<bool> awaitingLayout_{false};
  std::map<std::string, TagTrail> tags_;
  std::uint64_t trailsGeneration_ = 0;
  std::int64_t trailWindowMicros_ = kDefaultTrailMicros;
  std::string selected_;
  std::set<std::string> trailFilter_;
  SiteSettings settings_;
};

}  // namespace velk
