#pragma once

#include <QLabel>
#include <QTimer>

namespace velk {

// A message shown in full over the bottom of the window for a few seconds, word-wrapped rather
// than cut, then gone (it stays in the recent messages). A click dismisses it early.
class NoticeToast final : public QLabel {
  Q_OBJECT

 public:
  static constexpr int kShownMs = 6000;
  // Room kept free below it: the status bar's height is added by the owner.
  static constexpr int kMargin = 12;

  // Lives over `window` and follows its size.
  explicit NoticeToast(QWidget* window);

  // Shows `text` now, replacing one still shown, for kShownMs.
  void showNotice(const QString& text);
  // The space left free under it (the status bar's height).
  void setBottomInset(int inset);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void place();

  QTimer hideTimer_;
  int bottomInset_ = 0;
};

}  // namespace velk
