#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <string>

namespace velk {

// Measures how late a 60 Hz timer on the screen's thread fires: what a redraw at the display's
// rate waits when the thread is busy. Each tick is aimed at its own due time (start + k / 60 s);
// a line per tick, "<ms since start> <lateness in ms>", goes to a file, written out once a second.
// For benchmarks only (VELK_TIMER_LATENESS_LOG names the file); nothing else reads it.
class TimerLatenessProbe final : public QObject {
 public:
  // Fails quietly (no probe) when the file cannot be opened.
  explicit TimerLatenessProbe(const std::string& file, QObject* parent = nullptr);
  ~TimerLatenessProbe() override;
  TimerLatenessProbe(const TimerLatenessProbe&) = delete;
  TimerLatenessProbe& operator=(const TimerLatenessProbe&) = delete;

 private:
  void armNext();
  void tick();

  std::FILE* out_ = nullptr;
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 nextDueNs_ = 0;
  qint64 lastFlushNs_ = 0;
};

}  // namespace velk
