/*
 * Turns a recording into a session file by replaying it on a worker thread, with a modal dialog to
 * show and cancel the work. importRecording picks a free session name, builds a RecordingImport
 * and waits in a local event loop. The worker posts its progress and its end as queued calls, so
 * the signals are emitted on the thread the job lives in. Cancelling goes the other way, through
 * an atomic flag that the replay's progress callback reads.
 */
#include "app/playback/recording_import.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <fstream>

#include "core/capture/capture_stream.h"
#include "core/replay/replay.h"
#include "core/runtime/diagnostics.h"

namespace velk {
namespace {

// Thrown from the replay's progress to stop it between two chunks.
struct ImportCancelled {};

// SQLite may keep a write-ahead log, its shared-memory index or a rollback journal beside a
// database, so those go with it. The error_code overload reports a failed removal without
// throwing, since this runs on the worker outside its try block.
void removeSession(const std::filesystem::path& session) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(session.string() + suffix, ec);
  }
}

}  // namespace

// The array counts the terminating zero, so 16 bytes are compared, the full length of SQLite's
// file header. A missing, empty or shorter file gives a smaller gcount and so false.
bool looksLikeSessionFile(const std::filesystem::path& path) {
  static constexpr char kHeader[] = "SQLite format 3";
  std::ifstream in(path, std::ios::binary);
  char start[sizeof kHeader] = {};
  in.read(start, sizeof start);
  return in.gcount() == static_cast<std::streamsize>(sizeof start) &&
         std::equal(start, start + sizeof start, kHeader);
}

std::filesystem::path sessionForRecording(const std::filesystem::path& capture) {
  std::filesystem::path base = capture;
  base.replace_extension();
  std::filesystem::path candidate = base.string() + ".velk";
  // Counts up until a name is free: for walk.bin it tries walk.velk, then walk_2.velk, then
  // walk_3.velk.
  for (int n = 2; std::filesystem::exists(candidate); ++n) {
    candidate = base.string() + "_" + std::to_string(n) + ".velk";
  }
  return candidate;
}

RecordingImport::RecordingImport(std::filesystem::path capture, std::filesystem::path session,
                                 ZonesOfLayout zones, QObject* parent)
    : QObject(parent),
      capture_(std::move(capture)),
      session_(std::move(session)),
      zones_(std::move(zones)) {}

// The flag must be set before the join: the worker notices it at its next progress call, and
// without it the join would last for the whole replay.
RecordingImport::~RecordingImport() {
  cancelled_ = true;
  if (thread_.joinable()) thread_.join();
}

void RecordingImport::start() {
  // The thread stays joinable after its work is done, until the destructor joins it, so a job runs
  // once and later calls do nothing.
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    QString error;
    try {
      CaptureStream capture = CaptureStream::open(capture_.string());
      // The replay's lines (the survey's working, the smoothing's) are of no use here.
      NullDiagnostics quiet;
      ReplayOptions options;
      options.zonesOfLayout = zones_;
      replayIntoStore(capture, options, quiet, StoreLocation{session_, SessionSync::Fast},
                      [this](std::uint64_t fed, std::optional<std::uint64_t> total) {
                        // Throwing is how the callback ends the replay; the catch below turns it
                        // into the "cancelled" text that importRecording compares with.
                        if (cancelled_) throw ImportCancelled{};
                        QMetaObject::invokeMethod(
                            this,
                            [this, fed, total] {
                              emit progressed(static_cast<qint64>(fed),
                                              static_cast<qint64>(total.value_or(0)));
                            },
                            Qt::QueuedConnection);
                      });
    } catch (const ImportCancelled&) {
      error = QStringLiteral("cancelled");
    } catch (const std::exception& failure) {
      error = QString::fromStdString(failure.what());
    }
    // Runs after the try block, when the replay's locals are unwound, and before the end is
    // posted, so a receiver of finished does not meet a half-written session.
    if (!error.isEmpty()) removeSession(session_);
    QMetaObject::invokeMethod(
        this, [this, error] { emit finished(error); }, Qt::QueuedConnection);
  });
}

std::optional<std::filesystem::path> importRecording(QWidget* parent,
                                                     const std::filesystem::path& capture,
                                                     const ZonesOfLayout& zones) {
  const std::filesystem::path session = sessionForRecording(capture);
  QProgressDialog dialog(QStringLiteral("Processing %1 into %2…")
                             .arg(QString::fromStdString(capture.filename().string()),
                                  QString::fromStdString(session.filename().string())),
                         QStringLiteral("Cancel"), 0, 1000, parent);
  dialog.setObjectName(QStringLiteral("recordingImport"));
  dialog.setWindowTitle(QStringLiteral("Open recording"));
  dialog.setMinimumDuration(0);
  dialog.setWindowModality(Qt::ApplicationModal);
  RecordingImport job(capture, session, zones);
  QEventLoop wait;
  QString error;
  QObject::connect(&job, &RecordingImport::progressed, &dialog,
                   [&dialog](qint64 fed, qint64 total) {
                     // The dialog runs from 0 to 1000, so 250 of 2000 bytes shows as 125. With an
                     // unknown total, sent as 0, the bar stays put and the division is avoided.
                     if (total > 0) dialog.setValue(static_cast<int>(fed * 1000 / total));
                   });
  QObject::connect(&job, &RecordingImport::finished, &wait, [&](const QString& why) {
    error = why;
    wait.quit();
  });
  // Cancel merely sets the flag; the loop below goes on waiting until the worker has cleaned up
  // and reported its end.
  QObject::connect(&dialog, &QProgressDialog::canceled, &job, &RecordingImport::cancel);
  // The end arrives through the event loop, so even a very short import cannot call quit() before
  // exec() has begun.
  job.start();
  dialog.show();
  wait.exec();
  dialog.hide();
  if (error.isEmpty()) return session;
  if (error != QStringLiteral("cancelled")) {
    QMessageBox::warning(parent, QStringLiteral("Open recording"),
                         QStringLiteral("%1 could not be processed: %2")
                             .arg(QString::fromStdString(capture.string()), error));
  }
  return std::nullopt;
}

}  // namespace velk
