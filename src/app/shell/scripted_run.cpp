/*
 * Drives the application by timers for unattended runs, ending in a screenshot or a CSV export and
 * then quit(). The timers use the window or the home page as context object, so their callbacks
 * are dropped once that widget is destroyed. The pipeline view and result must stay valid until
 * the screenshot is done.
 */
#include "app/shell/scripted_run.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <memory>

#include "app/widgets/position_plot.h"

namespace velk {

bool showsLocatedAnchorsAndTags(const PipelineView& pipeline) {
  return pipeline.layout().has_value() && !pipeline.tagPositions().empty();
}

void scheduleScreenshot(QWidget& window, const PipelineView& pipeline, const std::string& file,
                        double afterSeconds, int* result) {
  constexpr int kPollMs = 500;
  // 240 polls of 500 ms make 120 s; the 240th poll that is not ready goes on to take the picture
  // anyway.
  constexpr int kGiveUpPolls = 240;
  auto* poll = new QTimer(&window);
  auto polls = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, &window,
                   [&window, &pipeline, file, result, poll, polls] {
                     const bool ready = showsLocatedAnchorsAndTags(pipeline);
                     if (!ready && ++*polls < kGiveUpPolls) return;
                     poll->stop();
                     // Let the last rebuild and its animation settle before the picture is taken.
                     QTimer::singleShot(400, &window, [&window, file, result, ready] {
                       if (auto* plot = window.findChild<PositionPlot*>()) plot->finishMove();
                       // A failed save gives 1 whether or not the view was ready; 0 and 3 tell the
                       // two apart only for a saved picture.
                       const bool saved = window.grab().save(QString::fromStdString(file), "PNG");
                       *result = !saved ? 1 : ready ? 0 : 3;
                       QApplication::quit();
                     });
                   });
  // The first check comes one poll interval after the delay: with afterSeconds at 2, after about
  // 2.5 s.
  QTimer::singleShot(static_cast<int>(afterSeconds * 1000.0), &window,
                     [poll] { poll->start(kPollMs); });
}

void scheduleExportAndQuit(HomePage& home, double afterSeconds) {
  constexpr int kSettleMs = 2000;
  QTimer::singleShot(static_cast<int>(afterSeconds * 1000.0), &home, [&home] {
    home.closePort();
    // The export runs on the pipeline's thread; the application ends once the file is written.
    QTimer::singleShot(kSettleMs, &home,
                       [&home] { home.exportToCsvWithoutAsking([] { QApplication::quit(); }); });
  });
}

}  // namespace velk
