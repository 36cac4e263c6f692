/*
 * Shows one line of plain text, cut with an ellipsis at the right when it is wider than the label,
 * and offers the full text as a tooltip. The size hints cap the width asked of the layout;
 * painting and the tooltip both measure against textWidth(), so they agree on whether text is cut.
 */
#include "app/status/eliding_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace velk {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

QSize ElidingLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const QMargins margins = contentsMargins();
  const int wanted =
      std::min(metrics.horizontalAdvance(text()), kPreferredMaxChars * metrics.averageCharWidth());
  return {wanted + margins.left() + margins.right(),
          metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidingLabel::minimumSizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const QMargins margins = contentsMargins();
  // The smaller of the two widths, so a short text asks for no more than its own width.
  const int narrowest =
      std::min(metrics.horizontalAdvance(text()), kMinimumChars * metrics.averageCharWidth());
  return {narrowest + margins.left() + margins.right(),
          metrics.height() + margins.top() + margins.bottom()};
}

int ElidingLabel::textWidth() const {
  return std::max(0, contentsRect().width());
}

bool ElidingLabel::isElided() const {
  return fontMetrics().horizontalAdvance(text()) > textWidth();
}

QString ElidingLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, textWidth());
}

// Text that fits leaves the ordinary tooltip alone; cut text comes first, with the ordinary
// tooltip, if there is one, on the next line.
QString ElidingLabel::tipText() const {
  if (!isElided()) return toolTip();
  if (toolTip().isEmpty()) return text();
  return text() + QLatin1Char('\n') + toolTip();
}

bool ElidingLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const QString tip = tipText();
    auto* help = static_cast<QHelpEvent*>(event);
    if (tip.isEmpty()) {
      // Removes a tip that may still be showing from before.
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
  }
  return QLabel::event(event);
}

// Does not call QLabel::paintEvent(), which would draw the uncut text; the frame therefore has to
// be drawn here as well.
void ElidingLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, contentsRect(), int(alignment() | Qt::AlignVCenter), palette(),
                        isEnabled(), shownText(), foregroundRole());
}

}  // namespace velk
