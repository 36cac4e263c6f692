/*
 * Asks the operator whether to go on with another session file or quit, and turns the answer into
 * an optional path. askForAnotherSession blocks in exec(), then compares the clicked button with
 * the pointer the dialog kept.
 */
#include "app/shell/busy_session_dialog.h"

#include <QAbstractButton>
#include <QPushButton>

namespace velk {

BusySessionDialog::BusySessionDialog(const QString& why, const std::filesystem::path& newSession,
                                     QWidget* parent)
    : QMessageBox(parent) {
  setIcon(QMessageBox::Warning);
  setWindowTitle(QStringLiteral("Session in use"));
  setText(why);
  setInformativeText(
      QStringLiteral("A session file takes one writer at a time. Start a new session file "
                     "instead?\n\n%1")
          .arg(QString::fromStdString(newSession.string())));
  newSession_ = addButton(QStringLiteral("Start a new session file"), QMessageBox::AcceptRole);
  quit_ = addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
  // Enter starts the new session; Escape, set below, quits.
  setDefaultButton(qobject_cast<QPushButton*>(newSession_));
  setEscapeButton(quit_);
}

std::optional<std::filesystem::path> askForAnotherSession(const QString& why,
                                                          const std::filesystem::path& newSession) {
  BusySessionDialog dialog(why, newSession);
  dialog.exec();
  // Checked by button, not by exec()'s result, whose value is opaque for custom buttons.
  if (dialog.clickedButton() != dialog.newSessionButton()) return std::nullopt;
  return newSession;
}

}  // namespace velk
