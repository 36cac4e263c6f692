#include "app/shell/operator_feeds.h"

#include <QDir>
#include <QFileInfo>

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
}

OperatorFeeds::~OperatorFeeds() {
  map_.removeObserver(mapObserver_);
  names_.removeObserver(namesObserver_);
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
}

}  // namespace velk
