/*
 * Takes an export from the operator's choice of file to the result line. startExport() asks for a
 * path and has the source flush its updates; once that is done, runJob() creates a CsvExportJob,
 * whose progress drives the bar and whose report ends in showReport(). flushing_ and the job's
 * running state together keep a second export from starting meanwhile.
 */
#include "app/export/export_panel.h"

#include <QPointer>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <system_error>

namespace velk {

SavePathChooser saveDialogChooser(QWidget* parent) {
  return [parent](const std::filesystem::path& suggested) -> std::optional<std::filesystem::path> {
    // The dialog confirms before an existing file is replaced (Qt's default for save dialogs).
    const QString chosen = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Export the table to CSV"), QString::fromStdString(suggested),
        QStringLiteral("CSV files (*.csv)"));
    // An empty string means that the operator cancelled the dialog.
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
  };
}

std::filesystem::path ExportPanel::defaultCsvDirectory() {
  return std::filesystem::path(
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()) /
         "csv";
}

// The session file is read once, here, while the flush goes through the reference on each call, so
// `commands` must outlive the source.
ExportSource ExportSource::of(PipelineCommands& commands) {
  return {commands.sessionFile(),
          [&commands](std::function<void()> then) { commands.flush(std::move(then)); }};
}

ExportPanel::ExportPanel(ExportSource source, DiagnosticOutput& diagnostics,
                         std::filesystem::path csvDirectory, SavePathChooser chooser,
                         QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      diagnostics_(diagnostics),
      csvDirectory_(std::move(csvDirectory)),
      chooser_(std::move(chooser)) {
  setObjectName(QStringLiteral("exportPanel"));
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("exportProgress"));
  progress_->setFormat(QStringLiteral("%v of %m rows"));
  cancel_ = new QPushButton(QStringLiteral("Cancel export"));
  cancel_->setObjectName(QStringLiteral("exportCancel"));
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelExport(); });
  result_ = new QLabel;
  result_->setObjectName(QStringLiteral("exportResult"));
  result_->setWordWrap(true);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* running = new QHBoxLayout;
  running->setContentsMargins(0, 0, 0, 0);
  running->addWidget(progress_, 1);
  running->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(running);
  layout->addWidget(result_);
  progress_->hide();
  cancel_->hide();
  result_->hide();
}

ExportPanel::~ExportPanel() = default;

void ExportPanel::startExport(const LocalTime& now) {
  if (exporting()) return;
  const std::optional<std::filesystem::path>& session = source_.sessionFile;
  if (!session) {
    // A missing session file ends as a failed report, so exportFinished is emitted here as it is
    // after a real run.
    showReport({CsvExportReport::Result::Failed,
                {},
                0,
                QStringLiteral("the table is not kept in a session file")});
    return;
  }
  std::error_code ec;
  // A folder that cannot be created does not stop the flow: the operator can still pick another
  // one.
  std::filesystem::create_directories(csvDirectory_, ec);
  const std::optional<std::filesystem::path> chosen =
      chooser_(uniqueExportPath(csvDirectory_, now));
  if (!chosen) return;
  // The export reads through its own connection: it must see every update made so far. The
  // pipeline commits them on its thread; the export starts when it has.
  flushing_ = true;
  // The flush may finish after the panel is gone; the guarded pointer is null by then and the
  // export is dropped.
  QPointer<ExportPanel> self(this);
  source_.flush([self, session = *session, file = *chosen] {
    if (!self) return;
    self->flushing_ = false;
    self->runJob(session, file);
  });
}

void ExportPanel::runJob(const std::filesystem::path& session, const std::filesystem::path& file) {
  // Replacing the pointer destroys the previous job, which joins its thread; startExport() has
  // already ruled out one still running.
  job_ = std::make_unique<CsvExportJob>(session, file, diagnostics_);
  connect(job_.get(), &CsvExportJob::progressed, this, [this](qint64 written, qint64 total) {
    // The bar takes int while the counts are 64-bit: 3,000,000,000 rows would show as
    // 2,147,483,647. The first positive maximum also ends the busy display.
    progress_->setMaximum(static_cast<int>(std::min<qint64>(total, INT32_MAX)));
    progress_->setValue(static_cast<int>(std::min<qint64>(written, INT32_MAX)));
  });
  connect(job_.get(), &CsvExportJob::finished, this,
          [this](const CsvExportReport& report) { showReport(report); });
  progress_->setRange(0, 0);  // busy until the rows are counted
  progress_->show();
  cancel_->setEnabled(true);
  cancel_->show();
  result_->setText(QStringLiteral("Exporting to %1 …").arg(QString::fromStdString(file.string())));
  result_->show();
  job_->start();
}

void ExportPanel::cancelExport() {
  if (!exporting()) return;
  job_->cancel();
  // The export takes a moment to stop, as it sees the request through its progress callback;
  // runJob() enables the button again.
  cancel_->setEnabled(false);
}

void ExportPanel::showReport(const CsvExportReport& report) {
  progress_->hide();
  cancel_->hide();
  const QString path = QString::fromStdString(report.path.string());
  switch (report.result) {
    case CsvExportReport::Result::Written:
      // The path goes in last, so a "%1" within a file name is not taken for a place marker.
      result_->setText(QStringLiteral("Saved %1 rows to %2").arg(report.rows).arg(path));
      break;
    case CsvExportReport::Result::Empty:
      result_->setText(QStringLiteral("The table is empty: no file was written"));
      break;
    case CsvExportReport::Result::Cancelled:
      result_->setText(QStringLiteral("Export cancelled: nothing was written to %1").arg(path));
      break;
    case CsvExportReport::Result::Failed:
      result_->setText(QStringLiteral("Export failed: %1").arg(report.error));
      break;
  }
  result_->show();
  // Emitted last, so receivers find the label already set.
  emit exportFinished(report);
}

}  // namespace velk
