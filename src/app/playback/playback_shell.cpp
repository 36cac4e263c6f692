/*
 * Wraps a window's pages with a look-back banner above and the timeline below, and keeps the
 * banner, the status text and Home in step with the controller. Both of the controller's signals
 * lead to showMoment(), which derives the texts anew from the controller's state, so no copy of
 * that state is held here. Requests from the timeline go the other way: a marked range becomes a
 * CSV export, and a report goes through the TrackSummary when the window was given one. Outcomes
 * are written to the diagnostics or passed on by signal.
 */
#include "app/playback/playback_shell.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/pages/home_page.h"
#include "app/playback/report_dialog.h"
#include "app/status/operator_status_bar.h"

namespace velk {

// The widgets are created without a parent; the layouts and the status bar below take them over,
// so the window's widget tree deletes them.
PlaybackShell::PlaybackShell(QMainWindow& window, PlaybackController& controller,
                             DiagnosticOutput& diagnostics, TrackSummary* summary)
    : QObject(&window),
      window_(window),
      controller_(controller),
      diagnostics_(diagnostics),
      timeline_(new TimelineBar(controller)),
      status_(new ElidingLabel),
      lookBack_(new QWidget),
      lookBackText_(new QLabel),
      backToLive_(new QPushButton(QStringLiteral("back to live"))),
      summary_(summary) {
  // Looking back, every page shows the past: a banner over them all says so and when, in the
  // amber the map is framed in, with the way back.
  lookBack_->setObjectName(QStringLiteral("lookBackBanner"));
  lookBack_->setAttribute(Qt::WA_StyledBackground, true);
  lookBack_->setStyleSheet(QStringLiteral(
      "#lookBackBanner { background: #FF8F00; } #lookBackBanner QLabel { color: #212121;"
      " font-weight: 600; } #lookBackBanner QPushButton { padding: 2px 12px; }"));
  lookBackText_->setObjectName(QStringLiteral("lookBackText"));
  backToLive_->setObjectName(QStringLiteral("backToLive"));
  backToLive_->setToolTip(QStringLiteral("Back to now (End)"));
  backToLive_->setFocusPolicy(Qt::NoFocus);
  auto* bannerLayout = new QHBoxLayout(lookBack_);
  bannerLayout->setContentsMargins(12, 4, 8, 4);
  bannerLayout->addWidget(lookBackText_, 1);
  bannerLayout->addWidget(backToLive_);
  lookBack_->setVisible(false);
  connect(backToLive_, &QPushButton::clicked, &controller_, &PlaybackController::goLive);

  // The pages keep the window's middle; the timeline goes under them.
  QWidget* pages = window_.takeCentralWidget();
  // takeCentralWidget() released the pages without deleting them, whereas setting a new central
  // widget directly would have deleted the old one. They get a parent again once body's layout
  // takes them in.
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(lookBack_);
  // The stretch of 1 gives the pages all spare height; the banner and the timeline keep the height
  // they need.
  layout->addWidget(pages, 1);
  layout->addWidget(timeline_);
  window_.setCentralWidget(body);

  status_->setObjectName(QStringLiteral("playbackStatus"));
  window_.statusBar()->addPermanentWidget(status_);
  if (!controller_.liveSource()) {
    // Nothing is received while a session plays: the port's and the survey's figures of now
    // would only mislead.
    if (auto* bar = qobject_cast<OperatorStatusBar*>(window_.statusBar())) {
      for (QLabel* live : {bar->connection(), bar->rates(), bar->rows(), bar->recording(),
                           bar->survey(), bar->liveOutput()}) {
        live->setVisible(false);
        // A maximum width of 0 keeps the label from taking room even if it is made visible again
        // later.
        live->setMaximumWidth(0);
      }
    }
  }

  homeRefresh_.setSingleShot(true);
  homeRefresh_.setInterval(kHomeRefreshMs);
  connect(&homeRefresh_, &QTimer::timeout, this, [this] {
    // Home reads the moment only in playback; over the live session it stays live.
    if (controller_.liveSource()) return;
    if (auto* home = window_.findChild<HomePage*>()) home->rebuild();
  });
  connect(&controller_, &PlaybackController::momentChanged, this, &PlaybackShell::showMoment);
  // stateChanged() is needed as well: goLive() marks the controller as live only after its last
  // momentChanged(), and without this the banner would stay up.
  connect(&controller_, &PlaybackController::stateChanged, this, &PlaybackShell::showMoment);
  connect(timeline_, &TimelineBar::exportRangeRequested, this, &PlaybackShell::askAndExport);
  // Reports need a summary, so without one the timeline is never told to offer them and nothing
  // below is connected.
  if (summary_ != nullptr) {
    timeline_->setReportOffered(true);
    connect(timeline_, &TimelineBar::reportRequested, this, &PlaybackShell::askAndReport);
    connect(timeline_, &TimelineBar::rangeChanged, this,
            [this] { summary_->setRange(timeline_->markedRange()); });
    connect(summary_, &TrackSummary::reportWritten, this,
            [this](const QString& dir, const QString& problem) {
              diagnostics_.writeLine(problem.isEmpty()
                                         ? "report written to " + dir.toStdString()
                                         : "report not written to " + dir.toStdString() + ": " +
                                               problem.toStdString());
            });
  }
  // The controller may already have shown its first moment before these connections were made.
  showMoment();
}

PlaybackShell::~PlaybackShell() = default;

// The cases are tested in order of weight: a reading error wins over everything, a live session at
// now gives an empty text, which hides the label, and a look back gives only its distance from
// now.
QString PlaybackShell::statusText(const PlaybackController& controller) {
  if (controller.readError()) {
    return QStringLiteral("playback stopped: ") + QString::fromStdString(*controller.readError());
  }
  if (controller.liveSource() && controller.atLive()) return QString();
  const SessionMoments& moments = controller.moments();
  const SessionMoment& moment = controller.moment();
  // Looking back, the bar keeps its key figure only: the banner over the pages says the rest,
  // and the live figures beside it keep their room.
  if (controller.liveSource()) {
    // The difference is negative on purpose: at 90 s of a 120 s session it is -30 s. The banner's
    // text takes it the other way round and says 30 s before now.
    return QStringLiteral("looking back %1 s")
        .arg(TimelineBar::timeText(controller.timeMicros() - controller.durationMicros()));
  }
  QString text = QStringLiteral("playback %1")
                     .arg(QString::fromStdString(
                         std::filesystem::path(controller.sessionFile()).filename().string()));
  // A time of day is shown only when the origin is on the wall clock and the cycle times were
  // stored; estimated times would give a false one.
  if (moments.originClock() == RunClock::Wall && !moments.estimatedTimes()) {
    text += QStringLiteral(" · ") +
            QString::fromStdString(isoUtcText(moments.originMicros() + controller.timeMicros()));
  }
  std::size_t anchors = 0;
  // Counts the moment's devices marked as anchors, not the layout, so anchors are counted even
  // when no survey has located them.
  for (const auto& [id, device] : moment.devices) anchors += device.anchor ? 1 : 0;
  text += QStringLiteral(" · %1 tags · %2 anchors").arg(moment.tags.size()).arg(anchors);
  if (moment.layout.empty()) text += QStringLiteral(" · no surveyed layout");
  if (moments.estimatedTimes()) {
    text += QStringLiteral(" · times by cycle order (80 ms): written before cycle times were kept");
  }
  return text;
}

// An empty result means that the session is not being looked back on, and showMoment() hides the
// banner by it.
QString PlaybackShell::lookBackText(const PlaybackController& controller) {
  if (!controller.liveSource() || controller.atLive()) return QString();
  const SessionMoments& moments = controller.moments();
  QString text = QStringLiteral("Looking back: showing ");
  if (moments.originClock() == RunClock::Wall && !moments.estimatedTimes()) {
    // Microseconds are divided down to the milliseconds Qt expects. The result is in local time,
    // unlike the UTC text of the playback status.
    text +=
        QDateTime::fromMSecsSinceEpoch((moments.originMicros() + controller.timeMicros()) / 1000)
            .toString(QStringLiteral("HH:mm:ss"));
    text += QStringLiteral(", ");
  }
  text += QStringLiteral("%1 s before now. The map, Home and the tables show that moment, not now.")
              .arg(TimelineBar::timeText(controller.durationMicros() - controller.timeMicros()));
  return text;
}

void PlaybackShell::showMoment() {
  status_->setText(statusText(controller_));
  status_->setVisible(!status_->text().isEmpty());
  const QString lookingBack = lookBackText(controller_);
  lookBackText_->setText(lookingBack);
  lookBack_->setVisible(!lookingBack.isEmpty());
  // The status bar says it too, in the banner's amber.
  status_->setStyleSheet(lookingBack.isEmpty()
                             ? QString()
                             : QStringLiteral("QLabel { background: #FF8F00; color: #212121;"
                                              " font-weight: 600; padding: 0 6px; }"));
  // Started only when idle. While playing, a moment comes with each display frame, and restarting
  // the timer each time could put Home's rebuild off again and again. This way one rebuild serves
  // all moments of the interval and reads the one current when it fires.
  if (!homeRefresh_.isActive()) homeRefresh_.start();
}

void PlaybackShell::askAndExport(std::int64_t fromMicros, std::int64_t toMicros) {
  const std::filesystem::path session(controller_.sessionFile());
  std::filesystem::path suggested = session;
  suggested.replace_extension();
  // The colons are replaced because Windows does not allow them in file names. The replacement
  // binds to the suffix alone, before the addition, so the colon of a drive letter in the
  // session's path is kept.
  const QString name = QString::fromStdString(suggested.string()) +
                       QStringLiteral("_%1-%2.csv")
                           .arg(TimelineBar::timeText(fromMicros), TimelineBar::timeText(toMicros))
                           .replace(QLatin1Char(':'), QLatin1Char('.'));
  const QString csv = QFileDialog::getSaveFileName(&window_, QStringLiteral("Export range"), name,
                                                   QStringLiteral("CSV files (*.csv)"));
  // An empty name means the dialog was cancelled.
  if (csv.isEmpty()) return;
  exportRange(fromMicros, toMicros, csv.toStdString());
}

void PlaybackShell::exportRange(std::int64_t fromMicros, std::int64_t toMicros,
                                const std::filesystem::path& csv) {
  // One export runs at a time, and a request during it is dropped. A finished job stays in export_
  // until the next one replaces it.
  if (export_ && export_->running()) return;
  export_ = std::make_unique<CsvExportJob>(controller_.sessionFile(), csv, diagnostics_);
  export_->setRange({fromMicros, toMicros});
  // Connected before start(), so that even an immediate finish is passed on.
  connect(export_.get(), &CsvExportJob::finished, this,
          [this](const CsvExportReport& report) { emit exportFinished(report); });
  export_->start();
}

std::optional<std::string> PlaybackShell::writeReport(const std::filesystem::path& dir,
                                                      std::vector<Zone> zones) {
  if (summary_ == nullptr) return std::string("no report in this window");
  // Taken again at this moment, since rangeChanged() tells only of changes and the summary must
  // match what is marked now.
  summary_->setRange(timeline_->markedRange());
  summary_->setZones(std::move(zones));
  const std::optional<std::string> refused = summary_->write(dir);
  // An empty result means that write() accepted the job. The outcome of the writing itself is
  // logged by the reportWritten handler set up in the constructor.
  if (refused) diagnostics_.writeLine("report not written: " + *refused);
  return refused;
}

void PlaybackShell::askAndReport() {
  if (summary_ == nullptr) return;
  std::filesystem::path suggested = std::filesystem::path(controller_.sessionFile());
  suggested.replace_extension();
  // Appends to the name without a separator: /data/run.velk, its extension removed above, becomes
  // /data/run-report beside the session.
  suggested += "-report";
  // The dialog is given a way to ask whether a folder would be refused, so it can do so before
  // anything is written. With no zone source set, it gets an empty list.
  ReportDialog dialog(
      suggested, zonesInUse_ ? zonesInUse_() : std::vector<Zone>{},
      [this](const std::filesystem::path& dir) { return summary_->refusal(dir); }, &window_);
  if (dialog.exec() != QDialog::Accepted) return;
  writeReport(dialog.folder(), dialog.chosenZones());
}

}  // namespace velk
