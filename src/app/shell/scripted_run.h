#pragma once

#include <QWidget>
#include <string>

#include "app/pages/home_page.h"
#include "core/pipeline/pipeline_view.h"

namespace velk {

// For scripted screenshots: from `afterSeconds` on, waits until the anchors are located and every
// tag heard has a position, then saves the window as a PNG to `file` and quits the application.
// Gives up after another two minutes, saving what is there; `*result` becomes 0 when the picture
// shows located anchors and positioned tags, 3 when it had to give up, 1 when saving failed.
void scheduleScreenshot(QWidget& window, const PipelineView& pipeline, const std::string& file,
                        double afterSeconds, int* result);

// For scripted record-and-replay checks: after `afterSeconds`, does what the operator would to
// end a session (the "Close port" action), waits a moment for the solver's last answers, exports
// with "to CSV" and quits the application.
void scheduleExportAndQuit(HomePage& home, double afterSeconds);

// The pipeline has located anchors and a position for at least one tag.
bool showsLocatedAnchorsAndTags(const PipelineView& pipeline);

}  // namespace velk
