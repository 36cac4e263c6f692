#pragma once

#include <QLabel>

namespace velk {

// A one-line label that never asks for more width than it has: its text grows without widening
// the window, is cut with "…" where it does not fit, and is shown whole in its tooltip then.
// The status bar's figures are made of these, so that a longer file name or a growing size
// never moves the controls around them.
class ElidingLabel : public QLabel {
  Q_OBJECT

 public:
  // The narrowest it becomes, in characters of its font (besides its margins).
  static constexpr int kMinimumChars = 4;
  // The widest it asks for, in characters: a long file name does not crowd out the others.
  static constexpr int kPreferredMaxChars = 48;

  explicit ElidingLabel(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Whether the text is cut at the label's present width.
  bool isElided() const;
  // The text as painted at the label's present width.
  QString shownText() const;
  // What its tooltip shows: the whole text when it is cut, then the tooltip it was given.
  QString tipText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int textWidth() const;
  int textAdvance() const;
};

}  // namespace velk
