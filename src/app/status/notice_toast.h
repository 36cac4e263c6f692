#pragma once

#include <QLabel>
#include <QTimer>

namespace velk {

// One message shown in full over the window for a few seconds, word-wrapped rather than cut, then
// gone (it stays in the recent messages). A click dismisses it early. Where it stands is the
// stack's concern (NoticeStack).
class NoticeToast final : public QLabel {
  Q_OBJECT

 public:
  static constexpr int kShownMs = 6000;

  explicit NoticeToast(QWidget* window);

  // Shows `text` now for kShownMs.
  void showNotice(const QString& text);

 signals:
  // Hidden, by its time or by a click.
  void gone();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void dismiss();

  QTimer hideTimer_;
};

}  // namespace velk
