#include "app/status/notice_stack.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QTabBar>
#include <algorithm>

namespace velk {
namespace {

bool isControl(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
         qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QTabBar*>(widget) != nullptr;
}

int coveredArea(const QRect& area, const QList<QRect>& clear) {
  int covered = 0;
  for (const QRect& rect : clear) {
    const QRect both = area.intersected(rect);
    covered += both.isEmpty() ? 0 : both.width() * both.height();
  }
  return covered;
}

}  // namespace

NoticeStack::NoticeStack(QWidget* window) : QObject(window), window_(window) {
  window_->installEventFilter(this);
}

QList<QRect> NoticeStack::keptClear(const QWidget* window) {
  QList<QRect> clear;
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window) || qobject_cast<const NoticeToast*>(widget) != nullptr)
      continue;
    const bool whole = widget->property("keepClearOfNotices").toBool() ||
                       qobject_cast<const QStatusBar*>(widget) != nullptr;
    if (!whole && !isControl(widget)) continue;
    QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // A control scrolled out of its page's view is not where the eye or the hand is.
    rect = rect.intersected(window->rect());
    if (!rect.isEmpty()) clear << rect;
  }
  return clear;
}

NoticeToast* NoticeStack::show(const QString& text) {
  NoticeToast* toast = nullptr;
  if (static_cast<int>(shown_.size()) >= kShown) {
    toast = shown_.front();  // the oldest makes room
    shown_.erase(shown_.begin());
  } else {
    toast = new NoticeToast(window_);
    connect(toast, &NoticeToast::gone, this, [this, toast] {
      std::erase(shown_, toast);
      toast->deleteLater();
      place();
    });
  }
  shown_.push_back(toast);
  toast->showNotice(text);
  place();
  return toast;
}

void NoticeStack::place() {
  if (shown_.empty()) return;
  const QRect area = window_->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  // A third of the window's width, so that a corner free of controls can be found.
  const int width = std::clamp(window_->width() / 3, std::min(300, area.width()),
                               std::max(std::min(300, area.width()), 460));
  int height = 0;
  for (NoticeToast* toast : shown_) {
    toast->setFixedWidth(width);
    const int h = toast->heightForWidth(width) > 0 ? toast->heightForWidth(width)
                                                   : toast->sizeHint().height();
    toast->setFixedHeight(h);
    height += h + (height > 0 ? kGap : 0);
  }
  const QList<QRect> clear = keptClear(window_);
  // The corners, bottom right first (where the eye expects them), then sliding up the right
  // edge and along the others until a place covers nothing to click.
  const int step = 24;
  QRect best;
  int bestCovered = -1;
  bool top = false;
  for (const bool right : {true, false}) {
    for (int y = area.bottom() - height + 1; y >= area.top(); y -= step) {
      const QRect candidate(right ? area.right() - width + 1 : area.left(), y, width, height);
      const int covered = coveredArea(candidate, clear);
      if (bestCovered < 0 || covered < bestCovered) {
        best = candidate;
        bestCovered = covered;
        top = y < area.center().y();
      }
      if (covered == 0) break;
    }
    if (bestCovered == 0) break;
  }
  // Newest nearest the corner: at the bottom of a stack in the lower half, at the top above.
  int y = top ? best.top() : best.bottom() + 1;
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
    NoticeToast* toast = *it;
    if (top) {
      toast->move(best.left(), y);
      y += toast->height() + kGap;
    } else {
      y -= toast->height();
      toast->move(best.left(), y);
      y -= kGap;
    }
    // Where no place is free, a click goes through to what lies under it.
    toast->setAttribute(Qt::WA_TransparentForMouseEvents, bestCovered > 0);
    toast->raise();
  }
}

bool NoticeStack::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) place();
  return QObject::eventFilter(watched, event);
}

}  // namespace velk
