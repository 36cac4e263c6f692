#pragma once

#include <QTimer>

#include "app/recording/chunk_recorder.h"
#include "app/status/eliding_label.h"

namespace velk {

// "● REC capture.cap, 1.2 MB" while a recording runs, refreshed twice a second; once a write has
// failed, says that recording stopped and why it matters, in red, so it cannot go unnoticed.
class RecordingIndicator final : public ElidingLabel {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 500;

  explicit RecordingIndicator(const ChunkRecorder& recorder, QWidget* parent = nullptr);
  // Shows the recorder's state now.
  void refresh();

 private:
  const ChunkRecorder& recorder_;
  QTimer timer_;
};

// "0 B", "512 B", "1.5 kB", "12.0 MB", "3.2 GB" (powers of 1000).
QString fileSizeText(std::uint64_t bytes);

}  // namespace velk
