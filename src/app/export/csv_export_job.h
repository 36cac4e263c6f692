#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/export/session_csv_export.h"
#include "core/runtime/diagnostics.h"

namespace velk {

// How an export run ended, as the screen reports it.
struct CsvExportReport {
  enum class Result { Written, Empty, Cancelled, Failed };
  Result result = Result::Failed;
  std::filesystem::path path;
  std::int64_t rows = 0;
  QString error;  // Failed: the reason, naming the file
};

// One export of a session file to a CSV file on a thread of its own (it reads the session
// through its own connection), so the window stays responsive. Progress and the end are
// delivered as signals on the thread that owns the job. Destroying the job cancels it and
// waits for its thread.
class CsvExportJob final : public QObject {
  Q_OBJECT

 public:
  CsvExportJob(std::filesystem::path session, std::filesystem::path csv,
               DiagnosticOutput& diagnostics, QObject* parent = nullptr);
  ~CsvExportJob() override;

  // Only the rows of the cycles opened within `range` of the session's time (see
  // exportSessionRangeToCsv); set before start().
  void setRange(const SessionTimeRange& range) { range_ = range; }
  void start();
  // Asks the running export to stop after its current batch; an older file stays as it was.
  void cancel() { cancelled_ = true; }
  bool running() const { return running_; }

 signals:
  void progressed(qint64 written, qint64 total);
  void finished(const velk::CsvExportReport& report);

 private:
  const std::filesystem::path session_;
  const std::filesystem::path csv_;
  DiagnosticOutput& diagnostics_;
  std::optional<SessionTimeRange> range_;
  std::atomic<bool> cancelled_{false};
  bool running_ = false;
  std::thread thread_;
};

}  // namespace velk
