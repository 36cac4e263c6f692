/*
 * Holds back a window's close while something is running. The guard filters the window's events,
 * asks running_ for the list at that moment, and puts the sentence from closeQuestion through
 * ask_.
 */
#include "app/shell/close_guard.h"

#include <QCloseEvent>
#include <QMessageBox>

namespace velk {

CloseGuard::CloseGuard(QWidget& window, Running running, Ask ask)
    : QObject(&window), window_(window), running_(std::move(running)), ask_(std::move(ask)) {
  // Being the window's child, the guard is deleted with it.
  window_.installEventFilter(this);
}

bool CloseGuard::askWithDialog(QWidget& window, const QString& question) {
  return QMessageBox::question(&window, QStringLiteral("Close velk?"), question,
                               QMessageBox::Close | QMessageBox::Cancel,
                               QMessageBox::Cancel) == QMessageBox::Close;
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_ || event->type() != QEvent::Close) return false;
  const QStringList running = running_();
  // With an empty list the question is skipped; false passes the event on, so the window closes.
  if (running.isEmpty() || ask_(window_, closeQuestion(running))) return false;
  // Returning true alone would only keep the event from the window; ignoring it refuses the close.
  event->ignore();
  return true;
}

QString closeQuestion(const QStringList& running) {
  QString what;
  for (int i = 0; i < running.size(); ++i) {
    // Three items a, b, c become "A, b and c stop".
    if (i > 0) what += i + 1 == running.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
    what += running[i];
  }
  if (!what.isEmpty()) what[0] = what[0].toUpper();
  return what + (running.size() == 1 ? QStringLiteral(" stops") : QStringLiteral(" stop")) +
         QStringLiteral(" when the window closes. Close anyway?");
}

}  // namespace velk
