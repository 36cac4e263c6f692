#pragma once

#include <cstdint>
#include <functional>

#include "core/pipeline/pipeline.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "link/usb_service.h"

namespace velk {

class OperatorFeeds;

// What every page reaches: the application's one pipeline and one serial port service, the main
// loop and the diagnostic output. The application root owns them; pages only borrow them.
struct AppContext {
  EventLoop& loop;
  DiagnosticOutput& diagnostics;
  Pipeline& pipeline;
  USBService& service;
  // What the screens show; the pipeline itself, except in tests.
  const PipelineView& view;
  // The map's model, the status figures and on-screen messages; absent in contexts built
  // without them (then the map route shows the error page and there is no status bar).
  OperatorFeeds* feeds = nullptr;
  // The time the map shows when it is not now (playback, a look back at the live session): the
  // clock its trails and fading go by. Unset: the loop's now.
  std::function<std::int64_t()> mapClock{};
};

}  // namespace velk
