#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/model/located_anchor.h"
#include "core/zones/zone_set.h"

class QWidget;

namespace velk {

// Whether `path` is an SQLite file (a session, or something that will say why it is not one)
// rather than a recording.
bool looksLikeSessionFile(const std::filesystem::path& path);

// The session a recording is processed into: beside it, its name with ".velk", or "_2", "_3", …
// before the extension when that is taken.
std::filesystem::path sessionForRecording(const std::filesystem::path& capture);

// The zones to watch once a survey of the recording has located these anchors, in that survey's
// frame (see InstallationZones); called on the import's thread.
using ZonesOfLayout = std::function<std::vector<Zone>(const std::vector<LocatedAnchor>& layout)>;

// Processes a recording (a timed capture of `velk --record` or `velk-cli simulate`, or raw
// bytes) into a new session file on a thread of its own, as fast as the machine goes, with the
// replay velk-cli runs. Progress and the end come as signals on the owner's thread. Destroying
// the job cancels it and waits; a cancelled or failed import leaves no session behind. With
// `zones`, the tags' crossings of them are stored in the session as a live session stores them.
class RecordingImport final : public QObject {
  Q_OBJECT

 public:
  RecordingImport(std::filesystem::path capture, std::filesystem::path session,
                  ZonesOfLayout zones = {}, QObject* parent = nullptr);
  ~RecordingImport() override;

  void start();
  void cancel() { cancelled_ = true; }

 signals:
  // Bytes of the recording processed, out of `total` (0 when unknown).
  void progressed(qint64 fed, qint64 total);
  // `error` empty: the session is complete; otherwise why not ("cancelled" when asked to stop).
  void finished(const QString& error);

 private:
  const std::filesystem::path capture_;
  const std::filesystem::path session_;
  const ZonesOfLayout zones_;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

// Runs an import with a progress dialog that can cancel it; the session, or nothing when it was
// cancelled or failed (a message box says why).
std::optional<std::filesystem::path> importRecording(QWidget* parent,
                                                     const std::filesystem::path& capture,
                                                     const ZonesOfLayout& zones = {});

}  // namespace velk
