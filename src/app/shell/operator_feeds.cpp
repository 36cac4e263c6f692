#include "app/shell/operator_feeds.h"

#include <QDir>
#include <QFileInfo>

namespace velk {

OperatorFeeds::OperatorFeeds(EventLoop& loop, Pipeline& pipeline, const PipelineView& view,
                             USBService& service, DiagnosticOutput& diagnostics,
                             ScreenMessages& messages, const QString& siteFramesFile)
    : siteFrames(siteFramesFile, diagnostics),
      names(QFileInfo(siteFramesFile).dir().filePath(QStringLiteral("device-names.json")),
            diagnostics),
      messages(messages),
      output(loop, pipeline, service, diagnostics, messages),
      loop_(loop),
      pipeline_(pipeline),
      view_(view),
      service_(service) {
  mapObserver_ = map.addObserver([this] { restoreSiteSettingsForNewLayout(); });
  output.setDeviceNames(names.names());
  namesObserver_ = names.addObserver([this] { output.setDeviceNames(names.names()); });
  pipeline_.addSink(&map);
  pipeline_.addSink(&devices);
  portLostListener_ =
      service_.addPortLostListener([this](const std::string& error) { handlePortLost(error); });
  serviceObserver_ = service_.addObserver([this] {
    if (service_.portLabel) lostPort_.reset();
  });
}

OperatorFeeds::~OperatorFeeds() {
  service_.removeObserver(serviceObserver_);
  service_.removePortLostListener(portLostListener_);
  pipeline_.removeSink(&devices);
  pipeline_.removeSink(&map);
  map.removeObserver(mapObserver_);
  names.removeObserver(namesObserver_);
}

std::optional<std::string> OperatorFeeds::connectedPort() const {
  if (!service_.portLabel || !service_.port) return std::nullopt;
  return service_.port->name();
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
}

void OperatorFeeds::surveyAgain() {
  pipeline_.surveyAgain();
  map.clearForNewSurvey();
  messages.post("Survey armed again: the anchors are located anew in " +
                std::to_string(kSurveyDelayMicros / 1'000'000) + " s; the table keeps every row.");
}

void OperatorFeeds::handlePortLost(const std::string& error) {
  pipeline_.dropOpenCycle();
  lostPort_ = service_.port ? service_.port->name() : std::string("the receiver's port");
  messages.post("Port lost (" + error + "). Check the cable, then connect again.");
}

void OperatorFeeds::restoreSiteSettingsForNewLayout() {
  if (map.layoutGeneration() == restoredGeneration_) return;
  restoredGeneration_ = map.layoutGeneration();
  // The same anchors surveyed again are the same installation: its alignment applies again.
  // Other anchors start from the survey's own frame.
  const std::optional<SiteSettings> saved = siteFrames.find(layoutAnchorIds());
  map.setSiteSettings(saved.value_or(SiteSettings{}));
  output.setSiteFrame(saved ? std::optional<SiteFrame>(saved->frame) : std::nullopt);
}

}  // namespace velk
