/*
 * Shows a playback controller's state as a row of controls and turns clicks, slider moves and keys
 * into calls on that controller. The moment and speed live in the controller: a control asks for a
 * change, and momentChanged or stateChanged brings the result back through showMoment and
 * showState. Those two block the widgets' own signals while setting the slider and the speed box,
 * or each update would be sent back as a new request. The range marks are kept here, may be set in
 * either order, and are sorted when they are handed out.
 */
#include "app/playback/timeline_bar.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <limits>

namespace velk {
namespace {

// A button with an icon shows the icon alone under Qt's default style, and its text otherwise, as
// the range marks do. Refusing focus keeps a click from taking the keyboard away from the page in
// use.
QToolButton* toolButton(const QString& text, const QString& name, const QString& tip,
                        std::optional<QStyle::StandardPixmap> icon = std::nullopt) {
  auto* button = new QToolButton;
  button->setText(text);
  // The style's own media icons: not every font has the media symbols.
  if (icon) button->setIcon(button->style()->standardIcon(*icon));
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRaise(true);
  return button;
}

// kFastest is a marker and not a factor, so it gets a word; a speed of 4 reads "4×".
QString speedText(int speed) {
  return speed == PlaybackController::kFastest ? QStringLiteral("fastest")
                                               : QStringLiteral("%1×").arg(speed);
}

// A slider holds an int while times are 64-bit, so the time is cut to whole scrubber units and
// clamped. Negative times go to 0, and a huge one stops at the largest int instead of overflowing.
int scrubberValue(std::int64_t micros) {
  const std::int64_t units = micros / TimelineBar::kScrubberUnitMicros;
  return static_cast<int>(std::clamp<std::int64_t>(units, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// Tenths are cut, not rounded, so 59,990,000 µs reads 59.9 and not 60.0. Hours and minutes appear
// once they are above zero: 3,725,400,000 µs is 37,254 tenths, or 3725 s, and reads 1:02:05.4. The
// sign is taken off first so that the remainders stay positive.
QString TimelineBar::timeText(std::int64_t micros) {
  const bool negative = micros < 0;
  const std::int64_t tenths = (negative ? -micros : micros) / 100'000;
  const std::int64_t seconds = tenths / 10;
  const std::int64_t minutes = seconds / 60;
  const std::int64_t hours = minutes / 60;
  QString text;
  if (hours > 0) {
    text = QStringLiteral("%1:%2:%3.%4")
               .arg(hours)
               .arg(minutes % 60, 2, 10, QLatin1Char('0'))
               .arg(seconds % 60, 2, 10, QLatin1Char('0'))
               .arg(tenths % 10);
  } else if (minutes > 0) {
    text = QStringLiteral("%1:%2.%3")
               .arg(minutes)
               .arg(seconds % 60, 2, 10, QLatin1Char('0'))
               .arg(tenths % 10);
  } else {
    text = QStringLiteral("%1.%2").arg(seconds).arg(tenths % 10);
  }
  return negative ? QStringLiteral("-") + text : text;
}

TimelineBar::TimelineBar(PlaybackController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      back_(toolButton(QStringLiteral("step back"), QStringLiteral("stepBack"),
                       QStringLiteral("One cycle back (←)"), QStyle::SP_MediaSkipBackward)),
      play_(toolButton(QStringLiteral("play"), QStringLiteral("play"),
                       QStringLiteral("Play or pause (space)"), QStyle::SP_MediaPlay)),
      forward_(toolButton(QStringLiteral("step forward"), QStringLiteral("stepForward"),
                          QStringLiteral("One cycle forward (→)"), QStyle::SP_MediaSkipForward)),
      speed_(new QComboBox),
      scrubber_(new QSlider(Qt::Horizontal)),
      time_(new QLabel),
      live_(new QPushButton(QStringLiteral("live"))),
      markIn_(toolButton(QStringLiteral("["), QStringLiteral("markIn"),
                         QStringLiteral("Mark the range's start here"))),
      markOut_(toolButton(QStringLiteral("]"), QStringLiteral("markOut"),
                          QStringLiteral("Mark the range's end here"))),
      range_(new QLabel),
      export_(new QPushButton(QStringLiteral("Export range…"))),
      report_(new QPushButton(QStringLiteral("Report…"))) {
  setObjectName(QStringLiteral("timeline"));
  // Messages over the window never lie over it: its controls are grabbed at any moment.
  setProperty("keepClearOfNotices", true);
  speed_->setObjectName(QStringLiteral("speed"));
  speed_->setFocusPolicy(Qt::NoFocus);
  // Filled before currentIndexChanged is connected below; otherwise the first item added would
  // become current and set the controller's speed. The speed is stored as item data, so the text
  // can change freely.
  for (int speed : PlaybackController::speeds()) speed_->addItem(speedText(speed), speed);
  scrubber_->setObjectName(QStringLiteral("scrubber"));
  scrubber_->setFocusPolicy(Qt::NoFocus);
  time_->setObjectName(QStringLiteral("time"));
  time_->setMinimumWidth(150);
  live_->setObjectName(QStringLiteral("live"));
  live_->setFocusPolicy(Qt::NoFocus);
  live_->setToolTip(QStringLiteral("Back to now (End)"));
  live_->setCheckable(true);
  live_->setVisible(controller_.liveSource());
  range_->setObjectName(QStringLiteral("range"));
  export_->setObjectName(QStringLiteral("exportRange"));
  export_->setFocusPolicy(Qt::NoFocus);
  report_->setObjectName(QStringLiteral("report"));
  report_->setFocusPolicy(Qt::NoFocus);
  report_->setToolTip(
      QStringLiteral("Write the report velk-cli report writes, of the marked range or else of the "
                     "whole session"));
  // Stays hidden until setReportOffered(true) is called.
  report_->setVisible(false);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(back_);
  layout->addWidget(play_);
  layout->addWidget(forward_);
  layout->addWidget(speed_);
  layout->addWidget(scrubber_, 1);
  layout->addWidget(time_);
  layout->addWidget(live_);
  layout->addWidget(markIn_);
  layout->addWidget(markOut_);
  layout->addWidget(range_);
  layout->addWidget(export_);
  layout->addWidget(report_);

  connect(back_, &QToolButton::clicked, &controller_, [this] { controller_.stepCycles(-1); });
  connect(forward_, &QToolButton::clicked, &controller_, [this] { controller_.stepCycles(1); });
  connect(play_, &QToolButton::clicked, &controller_, &PlaybackController::togglePlay);
  connect(speed_, &QComboBox::currentIndexChanged, this,
          [this](int index) { controller_.setSpeed(speed_->itemData(index).toInt()); });
  // Fires for the user's moves, since showMoment blocks the slider's signals while it follows the
  // playback.
  connect(scrubber_, &QSlider::valueChanged, this,
          [this](int value) { controller_.seek(std::int64_t{value} * kScrubberUnitMicros); });
  // The button is checkable, so a click flips it by itself. showState sets it back to what the
  // controller says, even when going live changed nothing and no signal came.
  connect(live_, &QPushButton::clicked, &controller_, [this] {
    controller_.goLive();
    showState();
  });
  connect(markIn_, &QToolButton::clicked, this, [this] {
    markInMicros_ = controller_.timeMicros();
    showRange();
    emit rangeChanged();
  });
  connect(markOut_, &QToolButton::clicked, this, [this] {
    markOutMicros_ = controller_.timeMicros();
    showRange();
    emit rangeChanged();
  });
  // The end may have been marked before the start, so the smaller time is sent first. The test
  // guards the dereferences, whatever the button's enabled state.
  connect(export_, &QPushButton::clicked, this, [this] {
    if (!markInMicros_ || !markOutMicros_) return;
    emit exportRangeRequested(std::min(*markInMicros_, *markOutMicros_),
                              std::max(*markInMicros_, *markOutMicros_));
  });
  connect(report_, &QPushButton::clicked, this, &TimelineBar::reportRequested);

  // The window context lets the keys work wherever the focus is in the window, which matters
  // because the bar's buttons and slider take none. The bar owns the shortcuts as their parent.
  const auto shortcut = [this](QKeySequence key, auto action) {
    auto* s = new QShortcut(key, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, &controller_, action);
  };
  shortcut(QKeySequence(Qt::Key_Space), [this] { controller_.togglePlay(); });
  shortcut(QKeySequence(Qt::Key_Left), [this] { controller_.stepCycles(-1); });
  shortcut(QKeySequence(Qt::Key_Right), [this] { controller_.stepCycles(1); });
  shortcut(QKeySequence(Qt::Key_End), [this] { controller_.goLive(); });

  connect(&controller_, &PlaybackController::momentChanged, this, &TimelineBar::showMoment);
  connect(&controller_, &PlaybackController::stateChanged, this, &TimelineBar::showState);
  // The controller signals changes alone, so the starting state and the empty range have to be
  // drawn once by hand.
  showState();
  showRange();
}

void TimelineBar::showState() {
  play_->setText(controller_.playing() ? QStringLiteral("pause") : QStringLiteral("play"));
  play_->setIcon(
      style()->standardIcon(controller_.playing() ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  {
    // Unblocked, choosing the index would call setSpeed again. A speed that is not in the list
    // gives index -1, which leaves the box without a selection.
    const QSignalBlocker blocker(speed_);
    speed_->setCurrentIndex(speed_->findData(controller_.speed()));
  }
  live_->setChecked(controller_.atLive());
  showMoment();
}

void TimelineBar::showMoment() {
  {
    // The scrubber follows the moment without seeking to it again.
    const QSignalBlocker blocker(scrubber_);
    // The range is set before the value, because a slider clamps its value to the range it has:
    // when a session has grown, the new moment could lie past the old end. Setting the range can
    // itself move the value, so it needs the blocker too.
    scrubber_->setRange(0, scrubberValue(controller_.durationMicros()));
    // While the user holds the handle it is left alone, or playback would pull it out of their
    // hand.
    if (!scrubber_->isSliderDown()) scrubber_->setValue(scrubberValue(controller_.timeMicros()));
  }
  time_->setText(timeText(controller_.timeMicros()) + QStringLiteral(" / ") +
                 timeText(controller_.durationMicros()));
  live_->setChecked(controller_.atLive());
}

void TimelineBar::showRange() {
  const auto mark = [](const std::optional<std::int64_t>& at) {
    return at ? timeText(*at) : QStringLiteral("–");
  };
  range_->setText(QStringLiteral("%1 – %2").arg(mark(markInMicros_), mark(markOutMicros_)));
  // Takes the same condition as markedRange: both marks set and different, since equal marks
  // enclose no time.
  export_->setEnabled(markInMicros_ && markOutMicros_ && *markInMicros_ != *markOutMicros_);
}

void TimelineBar::setReportOffered(bool offered) {
  report_->setVisible(offered);
}

// With the start marked at 5 s and the end at 2 s, this gives 2,000,000 to 5,000,000. A missing
// mark or two equal ones give nothing, so a caller need not check for an empty or reversed range.
std::optional<SessionTimeRange> TimelineBar::markedRange() const {
  if (!markInMicros_ || !markOutMicros_ || *markInMicros_ == *markOutMicros_) return std::nullopt;
  return SessionTimeRange{std::min(*markInMicros_, *markOutMicros_),
                          std::max(*markInMicros_, *markOutMicros_)};
}

}  // namespace velk
