#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/export/csv_export_job.h"
#include "app/shell/pipeline_commands.h"
#include "core/export/csv_file_name.h"
#include "core/runtime/diagnostics.h"

namespace velk {

// Asks where to save the export, offering `suggested`; nothing when the operator declines. The
// app's chooser is a save dialog that asks before replacing an existing file.
using SavePathChooser =
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& suggested)>;

// The save dialog: QFileDialog with its own overwrite confirmation.
SavePathChooser saveDialogChooser(QWidget* parent);

// Where an export reads from: the session file, and how to have the table's held updates
// committed to it first (`flush` runs its argument once they are).
struct ExportSource {
  std::optional<std::filesystem::path> sessionFile;
  std::function<void(std::function<void()> then)> flush;
  // The pipeline's table, flushed on the pipeline's thread.
  static ExportSource of(PipelineCommands& commands);
};

// The "to CSV" flow on screen: offers the generated name in `csvDirectory` (made unique), runs
// the export of the store's session file off the UI thread with a progress bar and a cancel
// button, and shows the result (the path and the row count, or the error) until the next export.
class ExportPanel final : public QWidget {
  Q_OBJECT

 public:
  ExportPanel(ExportSource source, DiagnosticOutput& diagnostics,
              std::filesystem::path csvDirectory, SavePathChooser chooser,
              QWidget* parent = nullptr);
  ~ExportPanel() override;

  // "to CSV". Does nothing while an export runs.
  void startExport(const LocalTime& now);
  void cancelExport();

  bool exporting() const { return flushing_ || (job_ != nullptr && job_->running()); }
  // The folder of the user's documents where exports go unless the operator picks another.
  static std::filesystem::path defaultCsvDirectory();

  QProgressBar* progressBar() const { return progress_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* resultLabel() const { return result_; }

 signals:
  void exportFinished(const velk::CsvExportReport& report);

 private:
  void showReport(const CsvExportReport& report);
  void runJob(const std::filesystem::path& session, const std::filesystem::path& file);

  ExportSource source_;
  bool flushing_ = false;  // asked for the flush the export waits for
  DiagnosticOutput& diagnostics_;
  const std::filesystem::path csvDirectory_;
  SavePathChooser chooser_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QLabel* result_;
  std::unique_ptr<CsvExportJob> job_;
};

}  // namespace velk
