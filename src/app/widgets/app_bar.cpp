/*
 * Lays out a bar of fixed height from left to right: back button, title, a stretch, then a nested
 * row of actions. The back button is there from the start but hidden, taking no room until
 * setBackAction() shows it. addAction() and addWidget() append to the same nested row, so the
 * order of calls is the order on screen.
 */
#include "app/widgets/app_bar.h"

#include <QHBoxLayout>
#include <QStyle>

namespace velk {
namespace {
// The bar keeps one colour in light and dark themes; its texts are white on it.
constexpr const char* kBarStyle =
    "velk--AppBar { background-color: #1565C0; }"
    "QLabel { color: white; font-size: 18px; font-weight: 600; }"
    "QPushButton { color: white; background: transparent; border: none; padding: 6px 12px;"
    "  font-size: 14px; font-weight: 600; border-radius: 4px; }"
    "QPushButton:hover { background-color: rgba(255, 255, 255, 36); }"
    "QPushButton:pressed { background-color: rgba(255, 255, 255, 64); }"
    // A layer switched on (the map's heatmap and spaghetti) stays lit.
    "QPushButton:checked { background-color: rgba(255, 255, 255, 80); }";
}  // namespace

AppBar::AppBar(const QString& title, QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(title)),
      back_(new QPushButton),
      actions_(new QHBoxLayout) {
  setObjectName(QStringLiteral("appBar"));
  // Without this attribute a QWidget subclass does not paint the background its style sheet sets.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QString::fromLatin1(kBarStyle));
  setFixedHeight(56);

  back_->setText(QString::fromUtf8("\u2190"));
  back_->setToolTip(tr("Back"));
  back_->setAccessibleName(tr("Back"));
  // The button's own sheet wins over the bar's: font size and padding change here, while the white
  // text and the hover shade still come from kBarStyle.
  back_->setStyleSheet(QStringLiteral("font-size: 20px; padding: 4px 10px;"));
  back_->setVisible(false);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(8);
  layout->addWidget(back_);
  layout->addWidget(title_);
  layout->addStretch(1);
  actions_->setSpacing(4);
  layout->addLayout(actions_);
}

// `onBack` must hold a function, since calling an empty std::function throws.
void AppBar::setBackAction(std::function<void()> onBack) {
  back_->setVisible(true);
  connect(back_, &QPushButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
}

QPushButton* AppBar::addAction(const QString& text, std::function<void()> onTriggered) {
  auto* button = new QPushButton(text);
  button->setCursor(Qt::PointingHandCursor);
  connect(button, &QPushButton::clicked, this,
          [onTriggered = std::move(onTriggered)] { onTriggered(); });
  // The button is made without a parent; joining the bar's layout gives it one, and the bar then
  // deletes it.
  actions_->addWidget(button);
  return button;
}

void AppBar::addWidget(QWidget* widget) {
  actions_->addWidget(widget);
}

}  // namespace velk
