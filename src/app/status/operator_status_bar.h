#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/status/status_text.h"

namespace velk {

class OperatorFeeds;

// The window's status bar, the same on every screen: the port and its connection, frames and
// rows per second, the rows in the table, the session file, the recording and the survey's
// progress, the live output and the way to the log file, with short messages (export results, port
// errors) shown for a while on its left.
class OperatorStatusBar final : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kSampleMs = 1000;
  static constexpr int kMessageMs = 8000;
  // Opens a file the way the desktop opens it; tests hand in their own.
  using UrlOpener = std::function<void(const QUrl&)>;

  explicit OperatorStatusBar(OperatorFeeds& feeds, QWidget* parent = nullptr);

  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

  // Reads the figures now and shows them (the timer does this every kSampleMs).
  void sample();

  QLabel* connection() const { return connection_; }
  QLabel* rates() const { return rates_; }
  QLabel* rows() const { return rows_; }
  QLabel* session() const { return session_; }
  QLabel* recording() const { return recording_; }
  QLabel* survey() const { return survey_; }
  QLabel* positioning() const { return positioning_; }
  // "mode": chooses the positioning mode of the next start (remembered in the settings).
  QToolButton* positioningChoice() const { return positioningChoice_; }
  QLabel* liveOutput() const { return liveOutput_; }
  // "log": opens the log file, whose path its tooltip shows; hidden without one.
  QToolButton* log() const { return log_; }
  // Red, once the session stopped being written ("Not saving: disk full — 42 cycles are safe
  // in …"); it stays until the operator clicks it.
  QToolButton* notSaving() const { return notSaving_; }

 private:
  QLabel* field(const char* name);

  OperatorFeeds& feeds_;
  QTimer timer_;
  std::optional<StatusSample> previous_;
  QLabel* connection_;
  QLabel* rates_;
  QLabel* rows_;
  QLabel* session_;
  QLabel* recording_;
  QLabel* survey_;
  QLabel* positioning_;
  QLabel* liveOutput_;
  QToolButton* log_;
  QToolButton* notSaving_;
  QToolButton* positioningChoice_;
  bool notSavingSeen_ = false;          // the stop was announced
  bool notSavingAcknowledged_ = false;  // and the operator clicked it away
  UrlOpener openUrl_;
};

}  // namespace velk
