#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/output/live_output_runner.h"
#include "app/shell/output_event_relay.h"
#include "app/shell/pipeline_commands.h"
#include "app/shell/pipeline_snapshot.h"
#include "app/status/screen_messages.h"
#include "core/pipeline/pipeline.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/store/session_context.h"
#include "link/receiver_link.h"
#include "link/same_receiver.h"

namespace velk {

// The pipeline's side of the desktop app: the pipeline, the serial port service and the live
// output, all driven on the pipeline's thread. The screens' commands arrive there as posted
// tasks; what the screens read leaves as a snapshot with the sink events since the last one,
// handed over between two of the pipeline's tasks.
class PipelineHost final : public PipelineCommands {
 public:
  enum class Delivery {
    // The pipeline has a thread of its own: commands are posted to its loop, results to the
    // screen's, and snapshots leave at most every kHandOverMicros.
    Posted,
    // One thread (tests): commands run at once, and so does every hand-over.
    AtOnce,
  };
  // Takes the snapshot and the events since the last one; any thread may be given them.
  using HandOver = std::function<void(PipelineSnapshot, std::vector<OutputEvent>)>;

  // How long a change waits before it is handed over: changes that come faster than a screen
  // refreshes are merged into one snapshot.
  static constexpr std::int64_t kHandOverMicros = 16'000;
  // While the live output runs, its figures move without the pipeline: handed over this often.
  static constexpr std::int64_t kLiveOutputFiguresMicros = 500'000;

  // `diagnostics` takes the lines of the operator's actions (connect, close, export).
  PipelineHost(EventLoop& pipelineLoop, EventLoop& screenLoop, Delivery delivery,
               Pipeline& pipeline, ReceiverLink& link, DiagnosticOutput& diagnostics,
               ScreenMessages& messages, HandOver handOver);
  ~PipelineHost() override;
  PipelineHost(const PipelineHost&) = delete;
  PipelineHost& operator=(const PipelineHost&) = delete;

  // ---- PipelineCommands (any thread that is the screen's) ----
  void scanPorts(std::function<void(std::vector<std::string>)> done) override;
  void connectPort(const std::string& name) override;
  void closePort() override;
  void surveyAgain() override;
  void surveyAgainWholeLayout() override;
  void setHeights(InstallationHeights heights) override;
  void flush(Done done) override;
  void exportCsv(const std::filesystem::path& csvDirectory, const LocalTime& now,
                 Done done) override;
  void applyLiveOutput(std::optional<MqttSettings> settings) override;
  void setLiveOutputSiteFrame(std::optional<SiteFrame> frame) override;
  void setLiveOutputDeviceNames(DeviceNameMap names) override;
  void publishLiveAlerts(std::string payload) override;
  void recordAlertChanges(std::vector<StoredAlertEvent> changes) override;
  void recordDeviceNames(DeviceNameMap names) override;
  void recordSiteFrame(std::optional<SiteFrame> frame) override;
  void setZones(std::vector<Zone> surveyZones) override;
  std::optional<std::filesystem::path> sessionFile() const override { return sessionFile_; }

  // How often a port awaited (lost, or not there yet at the start) is tried again.
  static constexpr std::int64_t kRetryPortMicros = 1'500'000;

  // The port the operator named (--port): opened by its path without the receiver's USB product
  // string, and listed with the receiver's ports. Before the pipeline's thread starts.
  void setNamedPort(std::string name) { namedPort_ = std::move(name); }
  // Connects to `name` now if it opens, else as soon as it does (tried every kRetryPortMicros),
  // until it is connected, the operator connects or closes a port, or the app ends.
  void connectWhenPresent(const std::string& name);

  // ---- the pipeline's thread ----
  PipelineSnapshot snapshot() const;
  LinkFigures link() const;
  LiveOutputFigures liveOutput() const { return output_.figures(); }
  // The pipeline's zone watch (see Pipeline::watchZones).
  const ZoneMonitor& zoneWatch() const { return *pipeline_.zoneMonitor(); }
  // The watch as a sink (tests feed it tracks as the pipeline would).
  OutputSink& zoneSink() { return *pipeline_.zoneMonitor(); }

 private:
  void onPipeline(Task task);
  void onScreen(Task task);
  // Something the screens read changed: a hand-over is due (soon, not at once).
  void changed();
  void scheduleHandOver(Micros delay);
  void handOverNow();
  // The receiver's stream broke off: its open cycle can never be completed, and the operator is
  // told what happened and what to do.
  void handlePortLost(const std::string& error);
  // The operator chose: a port awaited is no longer tried.
  void stopAwaiting();
  void awaitPort(const std::string& name, bool tryNow);
  void retryLater(std::uint64_t generation);
  void tryAwaitedPort(std::uint64_t generation);
  // The port is there to open: its device exists (or is listed) and, unless it is the named
  // port, it is the receiver.
  bool portPresent(const std::string& name);

  EventLoop& pipelineLoop_;
  EventLoop& screenLoop_;
  Delivery delivery_;
  Pipeline& pipeline_;
  ReceiverLink& link_;
  DiagnosticOutput& diagnostics_;
  ScreenMessages& messages_;
  HandOver handOver_;
  const std::optional<std::filesystem::path> sessionFile_;
  OutputEventRelay relay_;
  LiveOutputRunner output_;
  // What the session file holds of the installation, as this run wrote it.
  DeviceNameMap recordedNames_;
  RunContext recordedContext_;
  std::optional<std::string> lostPort_;
  // The lost port's USB description, to find the receiver by when its name does not return.
  std::optional<PortDescription> lostDescription_;
  // Why the awaited port, present, did not open: said once per appearance of the port.
  std::optional<std::string> refusalSaid_;
  std::optional<std::string> namedPort_;
  std::optional<std::string> awaitedPort_;
  std::uint64_t awaitGeneration_ = 0;  // a retry of an earlier await does nothing
  // Retries still queued when the host goes hold it weakly, and then do nothing.
  std::shared_ptr<PipelineHost*> self_ = std::make_shared<PipelineHost*>(this);
  bool handOverDue_ = false;  // a hand-over is scheduled and has not run yet
  Observable::ObserverId pipelineObserver_ = 0;
  Observable::ObserverId serviceObserver_ = 0;
  Observable::ObserverId portLostListener_ = 0;
};

}  // namespace velk
