#pragma once

#include <QObject>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace velk {

// Asks before the window closes while closing would cut something short: a recording that is
// being written, or positions being published. Nothing running: it closes without a word.
class CloseGuard final : public QObject {
  Q_OBJECT

 public:
  // What would stop, in words ("the recording to run.vcap"); empty: nothing.
  using Running = std::function<QStringList()>;
  // Puts the question; true: close anyway.
  using Ask = std::function<bool(QWidget& window, const QString& question)>;

  CloseGuard(QWidget& window, Running running, Ask ask = askWithDialog);

  static bool askWithDialog(QWidget& window, const QString& question);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  Running running_;
  Ask ask_;
};

// "The recording to run.vcap and the live output stop when the window closes. Close anyway?"
QString closeQuestion(const QStringList& running);

}  // namespace velk
