/*
 * Shows a text over the window's other widgets and hides it on a timeout or a click, both ending
 * in dismiss, which emits gone.
 */
#include "app/status/notice_toast.h"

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
  connect(&hideTimer_, &QTimer::timeout, this, &NoticeToast::dismiss);
  hide();
}

void NoticeToast::showNotice(const QString& text) {
  setText(text);
  QLabel::show();
  raise();
  // Starting a running timer restarts it, so a new text gets its full time.
  hideTimer_.start(kShownMs);
}

void NoticeToast::dismiss() {
  // After a click the timer must not fire and emit gone again.
  hideTimer_.stop();
  hide();
  emit gone();
}

void NoticeToast::mousePressEvent(QMouseEvent* /*event*/) {
  dismiss();
}

}  // namespace velk
