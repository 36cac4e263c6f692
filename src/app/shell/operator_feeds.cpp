#include "app/shell/operator_feeds.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <set>

namespace velk {

OperatorFeeds::OperatorFeeds(EventLoop& loop, PipelineCommands& commands, const ScreenView& view,
                             DiagnosticOutput& diagnostics, ScreenMessages& messages,
                             const QString& siteFramesFile, InstallationHeights givenHeights)
    : siteFrames_(siteFramesFile, diagnostics),
      heights_(std::make_unique<InstallationHeightsKeeper>(
          siteFrames_, std::move(givenHeights),
          [&commands](const InstallationHeights& heights) { commands.setHeights(heights); })),
      names_(QFileInfo(siteFramesFile).dir().filePath(QStringLiteral("device-names.json")),
             diagnostics),
      messages_(messages),
      output_(commands, view, diagnostics, messages),
      loop_(loop),
      commands_(commands),
      view_(view) {
  mapObserver_ = map_.addObserver([this] { restoreSiteSettingsForNewLayout(); });
  namesChanged();
  namesObserver_ = names_.addObserver([this] { namesChanged(); });
  zonesObserver_ = zones_.addObserver([this] { zonesChanged(); });
}

OperatorFeeds::~OperatorFeeds() {
  map_.removeObserver(mapObserver_);
  names_.removeObserver(namesObserver_);
  zones_.removeObserver(zonesObserver_);
}

std::vector<std::string> OperatorFeeds::layoutAnchorIds() const {
  std::vector<std::string> ids;
  for (const auto& anchor : map_.layout()) ids.push_back(anchor.id);
  return ids;
}

void OperatorFeeds::applySiteSettings(const SiteSettings& settings) {
  const SiteFrame before = map_.siteSettings().frame;
  map_.setSiteSettings(settings);
  if (!map_.hasLayout()) return;
  // The zones drawn belong to the layout, as the tracks do: aligned anew in the room, they go
  // with it, and aligning is never a crossing (a zone file keeps its own frame).
  const bool moved = before.mirrored != settings.frame.mirrored ||
                     before.rotationRadians != settings.frame.rotationRadians ||
                     before.offsetX != settings.frame.offsetX ||
                     before.offsetY != settings.frame.offsetY;
  if (moved && !zoneFile_ && !zones_.empty() && zones_.zones().frame == ZoneFrame::Site) {
    zones_.show(ZoneSet{ZoneFrame::Site,
                        zonesToSite(zonesToSurvey(zones_.zones().zones, before), settings.frame)});
    siteFrames_.saveZones(layoutAnchorIds(), zones_.zones().zones);
  }
  // What was aligned now is aligned on this survey: later ones are held to its handedness.
  siteFrames_.save(layoutAnchorIds(), settings, map_.layout());
  held_ = HeldSiteFrame{settings.frame, LayoutMatch::Same, 0.0, {}};
  useSiteFrame(settings.frame);
  // Zones kept in the room stand elsewhere over the anchors now.
  sendZones();
}

void OperatorFeeds::useZoneFile(ZoneSet set) {
  zoneFile_ = set;
  zones_.show(std::move(set));
}

void OperatorFeeds::zonesChanged() {
  if (zones_.edited()) {
    zoneFile_.reset();
    if (map_.hasLayout()) {
      siteFrames_.saveZones(layoutAnchorIds(), zones_.inSite(map_.siteSettings().frame));
      // Zones drawn before any alignment hold the handedness they were drawn in.
      if (siteFrames_.findAlignedOn(layoutAnchorIds()).empty())
        siteFrames_.saveAlignedOn(map_.layout());
    } else {
      messages_.post("Zones are saved with the installation once its anchors are surveyed.");
    }
  }
  zoneActivity_.keepZones(zones_.zones().zones, nowMicros());
  sendZones();
}

void OperatorFeeds::sendZones() {
  commands_.setZones(zones_.inSurvey(map_.siteSettings().frame));
}

void OperatorFeeds::namesChanged() {
  output_.setDeviceNames(names_.names());
  commands_.recordDeviceNames(names_.names());
}

void OperatorFeeds::useSiteFrame(std::optional<SiteFrame> frame) {
  output_.setSiteFrame(frame);
  commands_.recordSiteFrame(frame);
}

void OperatorFeeds::surveyAgain() {
  commands_.surveyAgain();
  map_.clearForNewSurvey();
  messages_.post("Survey armed again: the anchors are located anew in " +
                 std::to_string(kSurveyDelayMicros / 1'000'000) + " s; the table keeps every row.");
}

void OperatorFeeds::surveyAgainWithRobustSurvey() {
  commands_.surveyAgainWholeLayout();
  map_.clearForNewSurvey();
  messages_.post(
      "Survey armed again with the robust survey: the whole layout is located anew "
      "in " +
      std::to_string(kSurveyDelayMicros / 1'000'000) + " s; the table keeps every row.");
}

bool OperatorFeeds::robustSurveyOffered() const {
  const PipelineStatus status = view_.status();
  return map_.hasLayout() && !status.layoutWarning.empty() && !status.wholeLayoutSurvey;
}

std::string OperatorFeeds::layoutWarningText() const {
  const PipelineStatus status = view_.status();
  if (status.layoutWarning.empty()) return {};
  std::string text = status.layoutWarning;
  for (const std::string& pair : status.layoutPairWarnings) text += "\n" + pair;
  return text;
}

std::string OperatorFeeds::siteFrameWarning() const {
  if (held_.match != LayoutMatch::Moved || !map_.hasLayout()) return {};
  char metres[32];
  std::snprintf(metres, sizeof metres, "%.1f", held_.worstMissMm / 1000.0);
  return "Anchor " + held_.worstAnchor + " is " + metres +
         " m from where it stood when the site was aligned: an anchor was moved. Align the site "
         "again (site frame…) before trusting zones and site positions.";
}

void OperatorFeeds::restoreSiteSettingsForNewLayout() {
  if (map_.layoutGeneration() == restoredGeneration_) return;
  restoredGeneration_ = map_.layoutGeneration();
  // The same anchors surveyed again are the same installation: its alignment applies again.
  // Other anchors start from the survey's own frame.
  const std::vector<std::string> ids = layoutAnchorIds();
  // Another installation's anchors were surveyed with the heights of the one before: the
  // whole-layout survey solves with the anchors' heights, so it runs again with theirs (once).
  // (Only a layout the pipeline surveyed: one played back from a session is not its own.)
  const PipelineStatus status = view_.status();
  if (heights_->surveyed(ids) && status.wholeLayoutSurvey &&
      status.survey == PipelineStatus::Survey::Located && !resurveyedForHeights_) {
    resurveyedForHeights_ = true;
    messages_.post(
        "These anchors' saved heights differ from those the survey used: surveying "
        "again with them.");
    surveyAgain();
    return;
  }
  const std::optional<SiteSettings> saved = siteFrames_.find(ids);
  SiteSettings shown = saved.value_or(SiteSettings{});
  const std::vector<LocatedAnchor> alignedOn = siteFrames_.findAlignedOn(ids);
  held_ = HeldSiteFrame{shown.frame, LayoutMatch::Unknown, 0.0, {}};
  if (!alignedOn.empty()) {
    // Ranges cannot tell this survey from its mirror image; the layout the site was aligned on
    // can. The table and the CSV keep the survey's own frame: only what is shown and published
    // is held to the site's handedness.
    held_ = holdSiteFrame(shown.frame, alignedOn, map_.layout());
    shown.frame = held_.frame;
    if (held_.match == LayoutMatch::Mirrored) {
      messages_.post(
          "This survey came out as the mirror image of the layout the site was aligned on; the "
          "map, the zones and the live output keep the site's own handedness.");
    } else if (held_.match == LayoutMatch::Moved) {
      messages_.post(siteFrameWarning());
    }
  } else if (saved || !siteFrames_.findZones(ids).empty()) {
    // Saved before layouts were kept with the site: this survey is the one it holds from now on.
    siteFrames_.saveAlignedOn(map_.layout());
  }
  map_.setSiteSettings(shown);
  useSiteFrame(saved || !shown.frame.isIdentity() ? std::optional<SiteFrame>(shown.frame)
                                                  : std::nullopt);
  // Its zones with it (those of the zone file, when one was given).
  zones_.show(zoneFile_ ? *zoneFile_
                        : ZoneSet{ZoneFrame::Site, siteFrames_.findZones(layoutAnchorIds())});
}

}  // namespace velk
