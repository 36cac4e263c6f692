#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/export/csv_file_name.h"
#include "core/output/live_payloads.h"
#include "core/output/mqtt_settings.h"
#include "core/site/installation_heights.h"
#include "core/site/site_frame.h"
#include "core/model/stored_alert_event.h"
#include "core/zones/zone_set.h"

namespace velk {

// What the screens may ask of the pipeline and the link. Each command is handed to the
// pipeline's thread and returns at once; a result comes back to the screen's thread through the
// callback given, or shows in the view's next values. Nothing here waits for the pipeline.
class PipelineCommands {
 public:
  using Done = std::function<void()>;

  virtual ~PipelineCommands() = default;

  // "scan ports": relists the ports; `done` gets those whose USB product string is the
  // receiver's, in scan order.
  virtual void scanPorts(std::function<void(std::vector<std::string>)> done) = 0;
  // "Connect": connects to the named port when it is the receiver and not yet held open;
  // otherwise prints "ELSEE".
  virtual void connectPort(const std::string& name) = 0;
  // "Close port": prints "close", empties the receive buffer, disconnects.
  virtual void closePort() = 0;
  // The operator's "survey again".
  virtual void surveyAgain() = 0;
  // "survey again with the robust survey": the same, surveying the whole layout at once from
  // now on (what the operator chooses when the specified survey failed the layout check).
  virtual void surveyAgainWholeLayout() = 0;
  // The devices' heights the run positions with from now on (see Pipeline::setHeights).
  virtual void setHeights(InstallationHeights heights) = 0;
  // The table's held updates are committed to the session file; then `done` runs (an export
  // reads the file through a connection of its own).
  virtual void flush(Done done) = 0;
  // Writes every row into a dated file in `csvDirectory` on the pipeline's thread (scripted
  // runs); then `done` runs.
  virtual void exportCsv(const std::filesystem::path& csvDirectory, const LocalTime& now,
                         Done done) = 0;
  // The live output: publish with these settings from now on (none: off), in this frame.
  virtual void applyLiveOutput(std::optional<MqttSettings> settings) = 0;
  virtual void setLiveOutputSiteFrame(std::optional<SiteFrame> frame) = 0;
  // The devices' names the live output's messages carry from now on.
  virtual void setLiveOutputDeviceNames(DeviceNameMap names) = 0;
  // What the session file records of the installation, for its readers (the positions export,
  // the report): the names the operator gave devices (every name as it is now; a name taken
  // away stays as the session last knew it), and the site frame the positions are shown and
  // published in (none: the survey's own). Only what changed is written.
  virtual void recordDeviceNames(DeviceNameMap names) = 0;
  virtual void recordSiteFrame(std::optional<SiteFrame> frame) = 0;
  // The operator's active alerts for "<prefix>/alerts" (retained; empty: none holds), kept and
  // published once the output runs.
  virtual void publishLiveAlerts(std::string payload) = 0;
  // The operator's alerts raised and cleared, recorded in the session (timed on the event loop's
  // clock, see MeasurementStore::insertAlertEvent) and committed at once: the port's loss stops
  // the cycles that would otherwise carry them to the file.
  virtual void recordAlertChanges(std::vector<StoredAlertEvent> changes) = 0;
  // The zones each tag's track is followed through from now on, in the survey's frame.
  virtual void setZones(std::vector<Zone> surveyZones) = 0;

  // The session file the table lives in, fixed for the run; nothing for a table in memory.
  virtual std::optional<std::filesystem::path> sessionFile() const = 0;
};

}  // namespace velk
