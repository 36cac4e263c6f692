#pragma once

#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/status/eliding_label.h"
#include "app/status/log_viewer.h"
#include "app/status/notice_stack.h"
#include "app/status/notice_toast.h"
#include "app/status/recent_notices.h"
#include "app/status/status_text.h"

namespace velk {

class OperatorFeeds;

// The window's status bar, the same on every screen: the port and its connection, frames and
// rows per second, the rows in the table, the session file, the recording and the survey's
// progress, the live output and the way to the log file. Its figures share the window's width and
// never widen it (each is cut with "…" and shown whole in its tooltip); messages (export results,
// port errors, alerts) are shown in full over the window for a few seconds, stacked in a corner
// that covers no control, and kept under "messages".
class OperatorStatusBar final : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kSampleMs = 1000;
  static constexpr int kMessageMs = NoticeToast::kShownMs;
  // Opens a file the way the desktop opens it; tests hand in their own.
  using UrlOpener = std::function<void(const QUrl&)>;

  explicit OperatorStatusBar(OperatorFeeds& feeds, QWidget* parent = nullptr);

  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

  // Reads the figures now and shows them (the timer does this every kSampleMs).
  void sample();

  ElidingLabel* connection() const { return connection_; }
  ElidingLabel* rates() const { return rates_; }
  ElidingLabel* rows() const { return rows_; }
  ElidingLabel* session() const { return session_; }
  ElidingLabel* recording() const { return recording_; }
  ElidingLabel* survey() const { return survey_; }
  ElidingLabel* positioning() const { return positioning_; }
  // "mode": chooses the positioning mode of the next start (remembered in the settings).
  QToolButton* positioningChoice() const { return positioningChoice_; }
  ElidingLabel* liveOutput() const { return liveOutput_; }
  // "messages": the recent messages, newest first, in a menu.
  QToolButton* messagesButton() const { return messages_; }
  const RecentNotices& notices() const { return notices_; }
  // The message shown over the window last, while any is shown.
  NoticeToast* toast();
  // The messages shown over the window now, in a corner that covers no control.
  NoticeStack* noticeStack();
  // Shows a message in full for a while and keeps it among the recent ones.
  void notify(const QString& text);
  // "log": shows the log file inside the application (its path in the tooltip); hidden without
  // one.
  QToolButton* log() const { return log_; }
  // The log's viewer while it is open.
  LogViewer* logViewer() const { return logViewer_; }
  // Red, once the session stopped being written ("Not saving: disk full — 42 cycles are safe
  // in …"); it stays until the operator clicks it.
  QToolButton* notSaving() const { return notSaving_; }

 private:
  ElidingLabel* field(const char* name);
  void fillMessagesMenu();

  OperatorFeeds& feeds_;
  QTimer timer_;
  std::optional<StatusSample> previous_;
  ElidingLabel* connection_;
  ElidingLabel* rates_;
  ElidingLabel* rows_;
  ElidingLabel* session_;
  ElidingLabel* recording_;
  ElidingLabel* survey_;
  ElidingLabel* positioning_;
  ElidingLabel* liveOutput_;
  QToolButton* log_;
  QToolButton* notSaving_;
  QToolButton* positioningChoice_;
  QToolButton* messages_;
  RecentNotices notices_;
  NoticeStack* stack_ = nullptr;
  QPointer<LogViewer> logViewer_;
  bool notSavingSeen_ = false;          // the stop was announced
  bool notSavingAcknowledged_ = false;  // and the operator clicked it away
  UrlOpener openUrl_;
};

}  // namespace velk
