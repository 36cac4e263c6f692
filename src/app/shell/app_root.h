#pragma once

#include <QObject>
#include <memory>

#include "app/app_options.h"
#include "app/recording/chunk_recorder.h"
#include "app/runtime/pipeline_thread.h"
#include "app/runtime/qt_event_loop.h"
#include "app/shell/app_context.h"
#include "app/shell/app_log.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/pipeline_host.h"
#include "app/shell/snapshot_view.h"
#include "app/status/screen_messages.h"
#include "core/pipeline/pipeline.h"
#include "core/runtime/diagnostics.h"
#include "link/combined_port_backend.h"
#include "link/demo/demo_receiver_backend.h"
#include "link/libserialport_backend.h"
#include "link/named_port_backend.h"
#include "link/receiver_link.h"

namespace velk {

// Owns the application's single instances: the receive buffer, the pipeline with its solver
// thread, the port backends and the serial port service, and the recorder when asked for one.
// Everything lives until the window has closed; nothing is reset on disconnect.
//
// Two threads run the application: the screen's (this one: the pages, the map's model, the
// status) and the pipeline's (the port service's chunks, the frame pass, assembly, the store,
// survey, positioning replies, smoothing, recording and the live output). The screens read the
// pipeline's snapshots (SnapshotView) and give it commands (PipelineHost); neither thread ever
// waits for the other.
class AppRoot {
 public:
  // Needs a QApplication. The table lives at `location` (the run's session file). Throws
  // std::system_error when the capture file cannot be created, NotASessionError or DatabaseError
  // when the session file cannot be used.
  AppRoot(const AppOptions& options, StoreLocation location);
  ~AppRoot();
  AppRoot(const AppRoot&) = delete;
  AppRoot& operator=(const AppRoot&) = delete;

  AppContext& context() { return context_; }
  // The simulated receiver's port name, when --demo is on.
  std::optional<std::string> demoPortName() const;
  // Connects to `name` as soon as it opens (now, or when it appears); before the window shows.
  void connectWhenPresent(const std::string& name) { host_->connectWhenPresent(name); }
  // The recorder, when --record is on.
  const ChunkRecorder* recorder() const { return recorder_.get(); }
  // The log file the diagnostic lines go to; nothing when they go to the terminal.
  std::optional<std::filesystem::path> logFile() const { return log_.file(); }

 private:
  // The construction's steps after the members, in order, before the pipeline's thread starts:
  // the screens' sinks on the snapshot view; what the feeds show of the run (trail, recording,
  // session, log, live output); the port named and the recorder's tap on the link.
  void connectScreens();
  void tellFeedsOfTheRun(const AppOptions& options);
  void prepareLink(const AppOptions& options);

  QObject loopContext_;
  // First in, last out: every other member writes its lines here, up to its destruction.
  AppLog log_;
  DiagnosticOutput& diagnostics_;
  ScreenMessages messages_;
  // The operator's own actions (export, connect) and the link's and the recorder's lines reach
  // the screen too, not only the log.
  ScreenDiagnostics actionDiagnostics_{diagnostics_, messages_, operatorActionMessage};
  ScreenDiagnostics linkDiagnostics_{diagnostics_, messages_, everyLine};
  QtEventLoop loop_;  // the screen's
  PipelineThread pipelineThread_;
  std::shared_ptr<DataBufferManager> bufferManager_;
  Pipeline pipeline_;
  LibSerialPortBackend serialPorts_;
  std::unique_ptr<DemoReceiverBackend> demo_;
  // --port: the named port's path, a pseudo-terminal or an adapter without details included.
  std::unique_ptr<NamedPortBackend> namedPorts_;
  std::unique_ptr<CombinedPortBackend> ports_;
  std::unique_ptr<ChunkRecorder> recorder_;
  std::unique_ptr<ReceiverLink> link_;
  SnapshotView view_;
  std::unique_ptr<PipelineHost> host_;
  std::unique_ptr<OperatorFeeds> feeds_;
  std::unique_ptr<AppContext> contextStorage_;
  AppContext& context_;
};

}  // namespace velk
