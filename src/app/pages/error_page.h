#pragma once

#include <QWidget>

#include "app/shell/navigator.h"

namespace velk {

// The page for a route name nobody knows: app bar "Error", "ERROR" in the middle.
class ErrorPage final : public QWidget {
  Q_OBJECT

 public:
  explicit ErrorPage(Navigator& navigator, QWidget* parent = nullptr);
};

}  // namespace velk
