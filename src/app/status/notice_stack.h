#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QWidget>
#include <vector>

#include "app/status/notice_toast.h"

namespace velk {

// The messages shown over the window, newest nearest its corner, at most kShown at once. They
// stand in a corner of the window where they cover no control: the timeline, the buttons, the
// sliders and fields of whatever page is shown and the status bar stay free to click. A widget
// with the property "keepClearOfNotices" set is kept clear of whole (the timeline).
class NoticeStack final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kShown = 3;
  static constexpr int kMargin = 12;
  static constexpr int kGap = 6;

  explicit NoticeStack(QWidget* window);

  // Shows `text` now; the oldest goes when kShown are already shown.
  NoticeToast* show(const QString& text);
  // The message shown last, while any is shown.
  NoticeToast* newest() const { return shown_.empty() ? nullptr : shown_.back(); }
  const std::vector<NoticeToast*>& shown() const { return shown_; }

  // Places the shown messages again (after a resize, or when another page is shown).
  void place();

  // The rectangles, in the window's coordinates, that messages must not cover.
  static QList<QRect> keptClear(const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  std::vector<NoticeToast*> shown_;  // oldest first
};

}  // namespace velk
