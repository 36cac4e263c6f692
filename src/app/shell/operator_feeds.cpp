#include "app/shell/operator_feeds.h"

#include <QDir>
#include <QFileInfo>
#include <set>

namespace velk {

OperatorFeeds::OperatorFeeds(EventLoop& loop, PipelineCommands& commands, const ScreenView& view,
                             DiagnosticOutput& diagnostics, ScreenMessages& messages,
                             const QString& siteFramesFile)
    : siteFrames_(siteFramesFile, diagnostics),
      names_(QFileInfo(siteFramesFile).dir().filePath(QStringLiteral("device-names.json")),
             diagnostics),
      messages_(messages),
      output_(commands, view, diagnostics, messages),
      loop_(loop),
      commands_(commands),
      view_(view) {
  mapObserver_ = map_.addObserver([this] { restoreSiteSettingsForNewLayout(); });
  output_.setDeviceNames(names_.names());
  namesObserver_ = names_.addObserver([this] { output_.setDeviceNames(names_.names()); });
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
  map_.setSiteSettings(settings);
  if (!map_.hasLayout()) return;
  siteFrames_.save(layoutAnchorIds(), settings);
  output_.setSiteFrame(settings.frame);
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
    } else {
      messages_.post("Zones are saved with the installation once its anchors are surveyed.");
    }
  }
  std::set<std::string> zoneNames;
  for (const Zone& zone : zones_.zones().zones) zoneNames.insert(zone.name);
  zoneActivity_.keepZones(zoneNames, nowMicros());
  sendZones();
}

void OperatorFeeds::sendZones() {
  commands_.setZones(zones_.inSurvey(map_.siteSettings().frame));
}

void OperatorFeeds::surveyAgain() {
  commands_.surveyAgain();
  map_.clearForNewSurvey();
  messages_.post("Survey armed again: the anchors are located anew in " +
                 std::to_string(kSurveyDelayMicros / 1'000'000) + " s; the table keeps every row.");
}

void OperatorFeeds::restoreSiteSettingsForNewLayout() {
  if (map_.layoutGeneration() == restoredGeneration_) return;
  restoredGeneration_ = map_.layoutGeneration();
  // The same anchors surveyed again are the same installation: its alignment applies again.
  // Other anchors start from the survey's own frame.
  const std::optional<SiteSettings> saved = siteFrames_.find(layoutAnchorIds());
  map_.setSiteSettings(saved.value_or(SiteSettings{}));
  output_.setSiteFrame(saved ? std::optional<SiteFrame>(saved->frame) : std::nullopt);
  // Its zones with it (those of the zone file, when one was given).
  zones_.show(zoneFile_ ? *zoneFile_
                        : ZoneSet{ZoneFrame::Site, siteFrames_.findZones(layoutAnchorIds())});
}

}  // namespace velk
