#pragma once

#include <optional>
#include <string>

#include "core/output/mqtt_publisher.h"
#include "core/pipeline/pipeline_view.h"
#include "core/runtime/observable.h"

namespace velk {

// The receiver's link as the screens show it.
struct LinkFigures {
  std::optional<std::string> connectedPort;  // the port that is connected, by name
  // The port that failed under its reader, by name, until a port is connected again.
  std::optional<std::string> lostPort;
  // The port is tried again every few seconds and connected as soon as it opens: after it was
  // lost, or when the app started with "connect on start" before it was there.
  std::optional<std::string> awaitedPort;
};

enum class LiveOutputPhase {
  Off,                 // no live output asked for
  WaitingForReceiver,  // settings accepted; starts when a port is connected
  Publishing,          // the publisher runs (connected or trying to)
};

struct LiveOutputFigures {
  LiveOutputPhase phase = LiveOutputPhase::Off;
  std::optional<MqttPublisherState> state;  // the publisher's figures while it runs
};

// What the screens read: the pipeline's values, the link and the live output, each a value taken
// at one consistent moment of the pipeline, and a change notification on the screen's thread
// whenever they moved on. Reading never waits for the pipeline.
class ScreenView : public PipelineView, public Observable {
 public:
  virtual LinkFigures link() const = 0;
  virtual LiveOutputFigures liveOutput() const = 0;
  // Whether devices() carries the devices' administration records; when not (a session played
  // back keeps only the ids), their battery, cycle, seat, firmware and power are unknown.
  virtual bool recordsKnown() const { return true; }
};

}  // namespace velk
