/*
 * Builds a fixed page of an app bar above a centred label that takes the remaining height.
 */
#include "app/pages/error_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/app_bar.h"

namespace velk {

ErrorPage::ErrorPage(Navigator& navigator, QWidget* parent) : QWidget(parent) {
  auto* bar = new AppBar(tr("Error"));
  // The bar gets a back action only when the depth is above zero; `navigator` is captured by
  // reference and must outlive the page.
  if (navigator.depth() > 0) bar->setBackAction([&navigator] { navigator.pop(); });
  auto* text = new QLabel(QStringLiteral("ERROR"));
  text->setObjectName(QStringLiteral("errorText"));
  text->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(text, 1);
}

}  // namespace velk
