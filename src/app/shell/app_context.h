#pragma once

#include <cstdint>
#include <functional>

#include "app/shell/pipeline_commands.h"
#include "app/shell/screen_view.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"

namespace velk {

class OperatorFeeds;
class TrackSummary;

// What every page reaches: the screen's loop, the diagnostic output, what the screens show and
// the commands they may give the pipeline. The pipeline itself runs on a thread of its own and is
// out of the pages' reach. The application root owns these; pages only borrow them.
struct AppContext {
  EventLoop& loop;
  DiagnosticOutput& diagnostics;
  PipelineCommands& commands;
  // What the screens show, with its change notifications: the pipeline's snapshots, except in
  // tests and playback.
  ScreenView& view;
  // The map's model, the status figures and on-screen messages; absent in contexts built
  // without them (then the map route shows the error page and there is no status bar).
  OperatorFeeds* feeds = nullptr;
  // The time the map shows when it is not now (playback, a look back at the live session): the
  // clock its trails and fading go by. Unset: the loop's now.
  std::function<std::int64_t()> mapClock{};
  // A session file played back: nothing is received, so what connects, surveys or asks the
  // receiver is left off the pages.
  bool playback = false;
  // The played-back session summed up (playback only): the map offers its heatmap and
  // spaghetti layers.
  TrackSummary* trackSummary = nullptr;
};

}  // namespace velk
