#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/export/csv_export_job.h"
#include "app/playback/playback_controller.h"
#include "app/playback/timeline_bar.h"
#include "app/playback/track_summary.h"
#include "app/status/eliding_label.h"
#include "core/runtime/diagnostics.h"

namespace velk {

// Puts a controller's timeline on the window: the bar under the pages (so under the map and
// Home alike), the moment shown on the status bar, Home's tables and plot rebuilt with it, and
// "Export range…" written on a thread of its own; with a track summary, "Report…" writes its
// report, and the summary follows the marked range.
class PlaybackShell final : public QObject {
  Q_OBJECT

 public:
  // Home is rebuilt at most this often while the moment moves.
  static constexpr int kHomeRefreshMs = 250;

  // `diagnostics` gets the export's lines (the screen shows them).
  PlaybackShell(QMainWindow& window, PlaybackController& controller, DiagnosticOutput& diagnostics,
                TrackSummary* summary = nullptr);
  ~PlaybackShell() override;

  TimelineBar* timeline() const { return timeline_; }
  QLabel* status() const { return status_; }
  // Over the pages while the live session is looked back at: the moment shown and "back to
  // live"; hidden at now and in playback.
  QWidget* lookBackBanner() const { return lookBack_; }
  QLabel* lookBackText() const { return lookBackText_; }
  QPushButton* backToLiveButton() const { return backToLive_; }
  // The banner's text for the moment shown.
  static QString lookBackText(const PlaybackController& controller);
  // Writes the rows of the cycles opened in [from, to) of the session's time to `csv`, on a
  // thread of its own; exportFinished tells how it went.
  void exportRange(std::int64_t fromMicros, std::int64_t toMicros,
                   const std::filesystem::path& csv);
  const CsvExportJob* exportJob() const { return export_.get(); }

  // The zones "Report…" offers, in the survey's frame: those on the map.
  void setZonesInUse(std::function<std::vector<Zone>()> zones) { zonesInUse_ = std::move(zones); }
  // Writes the report of the marked range (else of the whole session) with these zones into
  // `dir`, as `velk-cli report` writes it, on the summary's thread (its reportWritten tells how
  // it went, and the log says it); the map's layers then show that summary. The refusal in words,
  // at once, when `dir` may not take it.
  std::optional<std::string> writeReport(const std::filesystem::path& dir, std::vector<Zone> zones);

  // The status bar's text for the moment shown.
  static QString statusText(const PlaybackController& controller);

 signals:
  void exportFinished(const velk::CsvExportReport& report);

 private:
  void showMoment();
  void askAndExport(std::int64_t fromMicros, std::int64_t toMicros);
  void askAndReport();

  QMainWindow& window_;
  PlaybackController& controller_;
  DiagnosticOutput& diagnostics_;
  TimelineBar* timeline_;
  ElidingLabel* status_;
  QWidget* lookBack_;
  QLabel* lookBackText_;
  QPushButton* backToLive_;
  QTimer homeRefresh_;
  std::unique_ptr<CsvExportJob> export_;
  TrackSummary* summary_;
  std::function<std::vector<Zone>()> zonesInUse_;
};

}  // namespace velk
