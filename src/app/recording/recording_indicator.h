#pragma once

#include <QTimer>

#include "app/recording/chunk_recorder.h"
#include "app/status/eliding_label.h"

namespace velk {

// "● REC 1.2 MB" while a recording runs, refreshed twice a second, the file in its tooltip; once
// a write has failed, "● REC stopped (… kept)" in bold red, so it cannot go unnoticed, and why in
// its tooltip.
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
