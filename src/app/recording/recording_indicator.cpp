/*
 * Shows a recorder's byte count and failure state as a coloured status label, polling the recorder
 * on a timer and rebuilding text, style and tooltip each time.
 */
#include "app/recording/recording_indicator.h"

namespace velk {

QString fileSizeText(std::uint64_t bytes) {
  if (bytes < 1000) return QStringLiteral("%1 B").arg(bytes);
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  // At least 1000 bytes remain here, so the loop runs at least once and the index never stays at
  // -1. For 12000000 it divides twice, leaving 12.0 and unit 1, shown as "12.0 MB".
  int unit = -1;
  // Stopping at unit 3 keeps the index inside the table; larger sizes stay in TB.
  while (value >= 1000.0 && unit < 3) {
    value /= 1000.0;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

RecordingIndicator::RecordingIndicator(const ChunkRecorder& recorder, QWidget* parent)
    : ElidingLabel(parent), recorder_(recorder) {
  setObjectName(QStringLiteral("recordingIndicator"));
  connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_.start(kRefreshMs);
  // The first timeout comes only after kRefreshMs, so the label is filled once here.
  refresh();
}

void RecordingIndicator::refresh() {
  const QString name = QString::fromStdString(recorder_.path().string());
  // The bar shows the key figure; the file is in the tooltip (and under the bar's "details").
  if (recorder_.failed()) {
    setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold;"));
    setText(
        QStringLiteral("\u25CF REC stopped (%1 kept)").arg(fileSizeText(recorder_.bytesWritten())));
    setToolTip(QStringLiteral("Recording stopped: cannot write %1 (%2 kept)")
                   .arg(name, fileSizeText(recorder_.bytesWritten())));
    return;
  }
  setStyleSheet(QStringLiteral("color: #c62828;"));
  setText(QStringLiteral("\u25CF REC %1").arg(fileSizeText(recorder_.bytesWritten())));
  setToolTip(
      QStringLiteral("recording to %1, %2").arg(name, fileSizeText(recorder_.bytesWritten())));
}

}  // namespace velk
