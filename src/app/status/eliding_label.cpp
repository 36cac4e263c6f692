/*
 * Replaces the label's own size hints, tooltip and painting so that text too long for the widget
 * ends in an ellipsis. The size hints offer the layout a preferred and a smallest width, both
 * derived from the text's measured advance. Whatever width the layout then grants decides the
 * shown text, which painting, the elision test and the tooltip all take from the same function, so
 * they agree.
 */
#include "app/status/eliding_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace velk {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

// An advance of 100.2 pixels gives 102: rounded up to 101, plus one.
int ElidingLabel::textAdvance() const {
  // The text's real width, rounded up: the whole pixels it is given must hold its fractions, or
  // the eliding (which measures them) cuts its last letters.
  return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
}

QSize ElidingLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const QMargins margins = contentsMargins();
  // The text's own width up to a cap: with 7-pixel average characters the cap is 48 * 7 = 336, so
  // a 100-pixel text asks for 100 and a 600-pixel one for 336.
  const int wanted = std::min(textAdvance(), kPreferredMaxChars * metrics.averageCharWidth());
  return {wanted + margins.left() + margins.right(),
          metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidingLabel::minimumSizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const QMargins margins = contentsMargins();
  const int narrowest = std::min(textAdvance(), kMinimumChars * metrics.averageCharWidth());
  return {narrowest + margins.left() + margins.right(),
          metrics.height() + margins.top() + margins.bottom()};
}

int ElidingLabel::textWidth() const {
  return std::max(0, contentsRect().width());
}

bool ElidingLabel::isElided() const {
  // As painted: the text shown is not the whole.
  return shownText() != text();
}

QString ElidingLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, textWidth());
}

QString ElidingLabel::tipText() const {
  if (!isElided()) return toolTip();
  if (toolTip().isEmpty()) return text();
  return text() + QLatin1Char('\n') + toolTip();
}

bool ElidingLabel::event(QEvent* event) {
  // The tip is worked out when it is asked for, so it follows the current width without toolTip()
  // being rewritten.
  if (event->type() == QEvent::ToolTip) {
    const QString tip = tipText();
    auto* help = static_cast<QHelpEvent*>(event);
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
  }
  return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, contentsRect(), int(alignment() | Qt::AlignVCenter), palette(),
                        isEnabled(), shownText(), foregroundRole());
}

}  // namespace velk
