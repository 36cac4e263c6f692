#pragma once

#include <QMessageBox>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

class QWidget;

namespace velk {

// Told when the session file the application was to write is held by another writer: says so,
// and offers to start `newSession` instead or to quit.
class BusySessionDialog : public QMessageBox {
 public:
  // `why` is the refusal's text (it names the file and, where known, the holder).
  BusySessionDialog(const QString& why, const std::filesystem::path& newSession,
                    QWidget* parent = nullptr);

  QAbstractButton* newSessionButton() const { return newSession_; }
  QAbstractButton* quitButton() const { return quit_; }

 private:
  QAbstractButton* newSession_ = nullptr;
  QAbstractButton* quit_ = nullptr;
};

// Shows the dialog and waits: the new session file when it is taken, nothing to quit.
std::optional<std::filesystem::path> askForAnotherSession(const QString& why,
                                                          const std::filesystem::path& newSession);

}  // namespace velk
