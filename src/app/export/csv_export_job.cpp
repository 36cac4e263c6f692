/*
 * Runs a session's CSV export on a worker thread. The worker sends progress and the final report
 * back as calls queued to the job's own thread, where the signals are emitted, and the export
 * learns of a cancel from the progress callback's return value.
 */
#include "app/export/csv_export_job.h"

#include <QMetaObject>
#include <exception>
#include <utility>

namespace velk {

CsvExportJob::CsvExportJob(std::filesystem::path session, std::filesystem::path csv,
                           DiagnosticOutput& diagnostics, QObject* parent)
    : QObject(parent),
      session_(std::move(session)),
      csv_(std::move(csv)),
      diagnostics_(diagnostics) {}

CsvExportJob::~CsvExportJob() {
  // Set before the join, so the export can stop at its next progress call; the join keeps the
  // worker from using a destroyed job.
  cancelled_ = true;
  if (thread_.joinable()) thread_.join();
}

void CsvExportJob::start() {
  // The thread stays joinable after the export ends, so a job runs once; another export needs a
  // new job.
  if (running_ || thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread([this] {
    CsvExportReport report;
    report.path = csv_;
    try {
      const ExportProgress progress = [this](std::int64_t written, std::int64_t total) {
        // Queued to the owner's thread; dropped by Qt if the job is gone by then.
        QMetaObject::invokeMethod(
            this, [this, written, total] { emit progressed(written, total); },
            Qt::QueuedConnection);
        return !cancelled_.load();
      };
      const SessionExportResult result =
          range_ ? exportSessionRangeToCsv(session_, csv_, *range_, diagnostics_, progress)
                 : exportSessionToCsv(session_, csv_, diagnostics_, progress);
      report.rows = result.rows;
      switch (result.outcome) {
        case SessionExportResult::Outcome::Written:
          report.result = CsvExportReport::Result::Written;
          break;
        case SessionExportResult::Outcome::Empty:
          report.result = CsvExportReport::Result::Empty;
          break;
        case SessionExportResult::Outcome::Cancelled:
          report.result = CsvExportReport::Result::Cancelled;
          break;
      }
    } catch (const std::exception& error) {
      report.result = CsvExportReport::Result::Failed;
      report.error = QString::fromStdString(error.what());
      diagnostics_.writeLine(std::string("Error writing CSV file: ") + error.what());
    }
    QMetaObject::invokeMethod(
        this,
        [this, report] {
          // Cleared on the owner's thread because running_ is not atomic, and before the signal,
          // so receivers already see running() as false.
          running_ = false;
          emit finished(report);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace velk
