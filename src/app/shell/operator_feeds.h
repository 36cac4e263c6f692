#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/devices/device_names.h"
#include "app/devices/devices_model.h"
#include "app/map/installation_heights_keeper.h"
#include "app/map/map_model.h"
#include "app/map/site_frame_store.h"
#include "app/output/live_output.h"
#include "app/shell/pipeline_commands.h"
#include "app/shell/screen_view.h"
#include "app/status/screen_messages.h"
#include "app/zones/map_zones.h"
#include "app/zones/zone_activity.h"
#include "core/model/pipeline_status.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/site/site_handedness.h"

namespace velk {

// What the operator's map and status bar read, besides the pages' own context: the map's model
// (told of the pipeline's events on the screen's thread), the status figures, the saved site
// frames and the on-screen messages. The application root owns one; pages borrow it through the
// context. Everything here runs on the screen's thread.
class OperatorFeeds {
 public:
  // `view` is what the status figures and the link are read from; `commands` reach the pipeline.
  OperatorFeeds(EventLoop& loop, PipelineCommands& commands, const ScreenView& view,
                DiagnosticOutput& diagnostics, ScreenMessages& messages,
                const QString& siteFramesFile, InstallationHeights givenHeights = {});
  ~OperatorFeeds();
  OperatorFeeds(const OperatorFeeds&) = delete;
  OperatorFeeds& operator=(const OperatorFeeds&) = delete;

  // The map's model.
  MapModel& map() { return map_; }
  const MapModel& map() const { return map_; }
  // The site frames saved for each installation (site-frames.json).
  SiteFrameStore& siteFrames() { return siteFrames_; }
  // The devices' names and colours, beside the site frames (device-names.json).
  DeviceNames& names() { return names_; }
  const DeviceNames& names() const { return names_; }
  // How each tag and anchor is doing (a sink of the pipeline, like the map).
  DevicesModel& devices() { return devices_; }
  const DevicesModel& devices() const { return devices_; }
  // The installation's zones as the map shows and edits them (saved with its site frame), and
  // what the tracks' crossings of them add up to (a sink of the pipeline, like the map).
  MapZones& zones() { return zones_; }
  const MapZones& zones() const { return zones_; }
  ZoneActivity& zoneActivity() { return zoneActivity_; }
  const ZoneActivity& zoneActivity() const { return zoneActivity_; }
  ScreenMessages& messages() const { return messages_; }
  // Publishes positions in the site frame saved for the surveyed installation, if any.
  LiveOutput& output() { return output_; }
  const LiveOutput& output() const { return output_; }

  // The files the status bar names, as the application root learns them.
  // The capture being recorded, if any.
  const std::optional<std::string>& recordFile() const { return recordFile_; }
  void setRecordFile(std::optional<std::string> file) { recordFile_ = std::move(file); }
  // The session file, once sessions are kept in files.
  const std::optional<std::string>& sessionFile() const { return sessionFile_; }
  void setSessionFile(std::optional<std::string> file) { sessionFile_ = std::move(file); }
  // The file the diagnostic lines go to, if any.
  const std::optional<std::string>& logFile() const { return logFile_; }
  void setLogFile(std::optional<std::string> file) { logFile_ = std::move(file); }

  PipelineStatus status() const { return view_.status(); }
  // The port that is connected, by name.
  std::optional<std::string> connectedPort() const { return view_.link().connectedPort; }
  // The port that failed under its reader, by name, until a port is connected again.
  std::optional<std::string> lostPort() const { return view_.link().lostPort; }
  // The port tried again every few seconds, to be connected when it opens.
  std::optional<std::string> awaitedPort() const { return view_.link().awaitedPort; }
  std::int64_t nowMicros() const { return loop_.now().count(); }

  // The operator's "survey again": the pipeline forgets the layout and the tags' tracks, keeps
  // every row and arms the survey; the map clears with it.
  void surveyAgain();
  // "survey again with the robust survey": the same, the whole layout surveyed at once.
  void surveyAgainWithRobustSurvey();
  // Whether that is offered: the located layout failed the layout check, and its survey was
  // not already the whole layout's.
  bool robustSurveyOffered() const;
  // The layout check's warning with a line for every anchor pair that disagrees; empty while
  // the layout agrees with its ranges.
  std::string layoutWarningText() const;
  // What the robust positioning estimated for want of heights, one line each.
  std::vector<std::string> heightEstimates() const { return view_.status().estimates; }

  // The devices' heights of the installation, as the run uses them (saved beside its site
  // frame).
  InstallationHeightsKeeper& heights() { return *heights_; }
  const InstallationHeightsKeeper& heights() const { return *heights_; }

  // The surveyed anchors' ids: the key the site settings are saved under.
  std::vector<std::string> layoutAnchorIds() const;
  // Shows the settings on the map, saves them for this installation and has the live output
  // publish in their frame.
  void applySiteSettings(const SiteSettings& settings);
  // How the latest survey matched the layout its site frame was aligned on (its handedness held
  // on the map, in the zones and in the live output; or an anchor that moved since).
  const HeldSiteFrame& heldSiteFrame() const { return held_; }
  // What the operator should do about the site frame, or nothing: an anchor moved since the site
  // was aligned.
  std::string siteFrameWarning() const;

  // The zones of a zone file (--zones): shown and watched for every installation of this run in
  // place of the saved ones, until the operator edits them (the edited set is then the
  // installation's, saved with it).
  void useZoneFile(ZoneSet zones);

 private:
  void restoreSiteSettingsForNewLayout();
  // The live output's and the session's names and frame: what leaves the application and what
  // the session's readers see are the same.
  void namesChanged();
  void useSiteFrame(std::optional<SiteFrame> frame);
  void zonesChanged();
  // Has the pipeline watch the zones shown, in the survey's frame.
  void sendZones();

  MapModel map_;
  SiteFrameStore siteFrames_;
  std::unique_ptr<InstallationHeightsKeeper> heights_;
  bool resurveyedForHeights_ = false;
  DeviceNames names_;
  DevicesModel devices_;
  MapZones zones_;
  ZoneActivity zoneActivity_;
  ScreenMessages& messages_;
  LiveOutput output_;
  std::optional<std::string> recordFile_;
  std::optional<std::string> sessionFile_;
  std::optional<std::string> logFile_;
  EventLoop& loop_;
  PipelineCommands& commands_;
  const ScreenView& view_;
  Observable::ObserverId mapObserver_ = 0;
  Observable::ObserverId namesObserver_ = 0;
  Observable::ObserverId zonesObserver_ = 0;
  std::optional<ZoneSet> zoneFile_;
  int restoredGeneration_ = 0;
  HeldSiteFrame held_;
};

}  // namespace velk
