#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>
#include <optional>

#include "app/playback/playback_controller.h"
#include "core/store/session_axis.h"

namespace velk {

// The timeline under the pages: play/pause, one cycle back or forward, the speed, a scrubber with
// the time shown and the whole, "live" for the live session, two marks, "Export range…" and, where
// the window offers it, "Report…" (of the marked range, else of the whole session).
// The keyboard works anywhere in the window: space plays or pauses, the arrows step a cycle, End
// returns to now.
class TimelineBar final : public QWidget {
  Q_OBJECT

 public:
  // The scrubber counts milliseconds.
  static constexpr std::int64_t kScrubberUnitMicros = 1000;

  explicit TimelineBar(PlaybackController& controller, QWidget* parent = nullptr);

  QToolButton* playButton() const { return play_; }
  QToolButton* stepBackButton() const { return back_; }
  QToolButton* stepForwardButton() const { return forward_; }
  QComboBox* speedBox() const { return speed_; }
  QSlider* scrubber() const { return scrubber_; }
  QLabel* timeLabel() const { return time_; }
  QPushButton* liveButton() const { return live_; }
  QToolButton* markInButton() const { return markIn_; }
  QToolButton* markOutButton() const { return markOut_; }
  QPushButton* exportButton() const { return export_; }
  // Hidden until offered (setReportOffered).
  QPushButton* reportButton() const { return report_; }
  void setReportOffered(bool offered);
  QLabel* rangeLabel() const { return range_; }

  // The marks, in session time; the range runs from the earlier to the later.
  std::optional<std::int64_t> markIn() const { return markInMicros_; }
  std::optional<std::int64_t> markOut() const { return markOutMicros_; }
  // The marked range, earlier first; nothing unless both marks are set, apart.
  std::optional<SessionTimeRange> markedRange() const;

  // "12.3" / "4:05.6" / "1:02:03.4": a session time as the bar shows it.
  static QString timeText(std::int64_t micros);

 signals:
  // "Export range…": the marks' range, earlier first.
  void exportRangeRequested(std::int64_t fromMicros, std::int64_t toMicros);
  // A mark moved.
  void rangeChanged();
  // "Report…".
  void reportRequested();

 private:
  void showState();
  void showMoment();
  void showRange();

  PlaybackController& controller_;
  QToolButton* back_;
  QToolButton* play_;
  QToolButton* forward_;
  QComboBox* speed_;
  QSlider* scrubber_;
  QLabel* time_;
  QPushButton* live_;
  QToolButton* markIn_;
  QToolButton* markOut_;
  QLabel* range_;
  QPushButton* export_;
  QPushButton* report_;
  std::optional<std::int64_t> markInMicros_;
  std::optional<std::int64_t> markOutMicros_;
};

}  // namespace velk
