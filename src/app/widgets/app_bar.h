#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>

namespace velk {

// A page's top bar: an optional back control, the title, and text actions on the right.
class AppBar final : public QWidget {
  Q_OBJECT

 public:
  explicit AppBar(const QString& title, QWidget* parent = nullptr);

  // Shows the standard back control, which runs `onBack`.
  void setBackAction(std::function<void()> onBack);
  // A text action in white on the bar.
  QPushButton* addAction(const QString& text, std::function<void()> onTriggered);
  // Any other control among the actions, after those added before it.
  void addWidget(QWidget* widget);

  QString title() const { return title_->text(); }
  QPushButton* backButton() const { return back_; }

 private:
  QLabel* title_;
  QPushButton* back_;
  QHBoxLayout* actions_;
};

}  // namespace velk
