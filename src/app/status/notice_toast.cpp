/*
 * Keeps one message box at the window's bottom right: showNotice() sets the text, sizes the box
 * and shows it, and a single-shot timer or a click hides it again. While it is visible, place()
 * also runs when the window is resized or the bottom inset changes.
 */
#include "app/status/notice_toast.h"

#include <QEvent>
#include <algorithm>

namespace velk {

NoticeToast::NoticeToast(QWidget* window) : QLabel(window) {
  setObjectName(QStringLiteral("noticeToast"));
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(
      QStringLiteral("velk--NoticeToast { color: white; background: rgba(33, 33, 33, 230);"
                     " border-radius: 6px; padding: 8px 12px; }"));
  setCursor(Qt::PointingHandCursor);
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
  window->installEventFilter(this);
  hide();
}

void NoticeToast::showNotice(const QString& text) {
  setText(text);
  place();
  QLabel::show();
  raise();
  // Starting a running timer restarts it, so a message that replaces another gets its full time.
  hideTimer_.start(kShownMs);
}

void NoticeToast::setBottomInset(int inset) {
  bottomInset_ = inset;
  if (isVisible()) place();
}

void NoticeToast::place() {
  const QWidget* window = parentWidget();
  if (window == nullptr) return;
  // At most about two thirds of the window's width, never wider than the window allows.
  const int available = std::max(120, window->width() - 2 * kMargin);
  // A window 900 wide gives 600; one 300 wide gives 276, because the room between the margins wins
  // over the minimum of 320.
  const int width = std::min(available, std::max(320, window->width() * 2 / 3));
  setFixedWidth(width);
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setFixedHeight(height);
  move(window->width() - width - kMargin, window->height() - bottomInset_ - height - kMargin);
}

bool NoticeToast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QLabel::eventFilter(watched, event);
}

void NoticeToast::mousePressEvent(QMouseEvent* /*event*/) {
  hideTimer_.stop();
  hide();
}

}  // namespace velk
