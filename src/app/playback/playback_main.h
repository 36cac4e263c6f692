#pragma once

#include <QMainWindow>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/app_options.h"
#include "app/playback/playback_controller.h"
#include "app/playback/playback_shell.h"
#include "app/shell/app_context.h"

namespace velk {

class AppRoot;

// `velk --play FILE`: plays a session file, or a recording processed into one first, on the map
// and Home with the timeline. Needs a QApplication; returns the process's exit code.
int runPlayback(const AppOptions& options);

// The playback window's title: "s.velk — playback — velk".
QString playbackWindowTitle(const std::filesystem::path& file);

// "Open…" on Home's bar: a session file or a recording, played in a window of its own (a new
// process, so that a live run goes on untouched).
void addOpenAction(QMainWindow& window);

// The live session's timeline: the file the app is writing, read back for a look at the last
// minutes while recording goes on. Nothing when the table is kept in memory or the file cannot
// be read back.
struct LiveTimeline {
  std::unique_ptr<PlaybackController> controller;
  PlaybackShell* shell = nullptr;
};
LiveTimeline attachLiveTimeline(QMainWindow& window, AppContext& context,
                                const std::filesystem::path& session);

}  // namespace velk
