#include "app/shell/operator_feeds.h"

#include <QDir>
#include <QFileInfo>
#include <set>

namespace velk {

OperatorFeeds::OperatorFeeds(EventLoop& loop, PipelineCommands& commands, const ScreenView& view,
                             DiagnosticOutput& diagnostics, ScreenMessages& messages,
                             const QString& siteFramesFile)
    : siteFrames(siteFramesFile, diagnostics),
      names(QFileInfo(siteFramesFile).dir().filePath(QStringLiteral("device-names.json")),
            diagnostics),
      messages(messages),
      output(commands, view, diagnostics, messages),
      loop_(loop),
      commands_(commands),
      view_(view) {
  mapObserver_ = map.addObserver([this] { restoreSiteSettingsForNewLayout(); });
  output.setDeviceNames(names.names());
  namesObserver_ = names.addObserver([this] { output.setDeviceNames(names.names()); });
  zonesObserver_ = zones.addObserver([this] { zonesChanged(); });
}

OperatorFeeds::~OperatorFeeds() {
  map.removeObserver(mapObserver_);
  names.removeObserver(namesObserver_);
  zones.removeObserver(zonesObserver_);
}

std::vector<std::string> OperatorFeeds::layoutAnchorIds() const {
  std::vector<std::string> ids;
  for (const auto& anchor : map.layout()) ids.push_back(anchor.id);
  return ids;
}

void OperatorFeeds::applySiteSettings(const SiteSettings& settings) {
  map.setSiteSettings(settings);
  if (!map.hasLayout()) return;
  siteFrames.save(layoutAnchorIds(), settings);
  output.setSiteFrame(settings.frame);
  // Zones kept in the room stand elsewhere over the anchors now.
  sendZones();
}

void OperatorFeeds::useZoneFile(ZoneSet set) {
  zoneFile_ = set;
  zones.show(std::move(set));
}

void OperatorFeeds::zonesChanged() {
  if (zones.edited()) {
    zoneFile_.reset();
    if (map.hasLayout()) {
      siteFrames.saveZones(layoutAnchorIds(), zones.inSite(map.siteSettings().frame));
    } else {
      messages.post("Zones are saved with the installation once its anchors are surveyed.");
    }
  }
  std::set<std::string> names;
  for (const Zone& zone : zones.zones().zones) names.insert(zone.name);
  zoneActivity.keepZones(names, nowMicros());
  sendZones();
}

void OperatorFeeds::sendZones() {
  commands_.setZones(zones.inSurvey(map.siteSettings().frame));
}

void OperatorFeeds::surveyAgain() {
  commands_.surveyAgain();
  map.clearForNewSurvey();
  messages.post("Survey armed again: the anchors are located anew in " +
                std::to_string(kSurveyDelayMicros / 1'000'000) + " s; the table keeps every row.");
}

void OperatorFeeds::restoreSiteSettingsForNewLayout() {
  if (map.layoutGeneration() == restoredGeneration_) return;
  restoredGeneration_ = map.layoutGeneration();
  // The same anchors surveyed again are the same installation: its alignment applies again.
  // Other anchors start from the survey's own frame.
  const std::optional<SiteSettings> saved = siteFrames.find(layoutAnchorIds());
  map.setSiteSettings(saved.value_or(SiteSettings{}));
  output.setSiteFrame(saved ? std::optional<SiteFrame>(saved->frame) : std::nullopt);
  // Its zones with it (those of the zone file, when one was given).
  zones.show(zoneFile_ ? *zoneFile_
                       : ZoneSet{ZoneFrame::Site, siteFrames.findZones(layoutAnchorIds())});
}

}  // namespace velk
