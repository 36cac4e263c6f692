#pragma once

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QStringList>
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

// The window's status bar, the same on every screen. It shows few items, each by its key figure
// so that none is cut at the window's first width: the port and its connection, rows per second,
// the rows in the table, the survey's progress, the live output, the messages and the log; the
// whole of each, with the session file, the recording, the positioning mode and its choice for
// the next start, is under "details". Its figures share the window's width and never widen it
// (each is cut with "…" and shown whole in its tooltip where it must be); messages (export
// results, port errors, alerts) are shown in full over the window for a few seconds, stacked in a
// corner that covers no control, and kept under "messages".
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

  // On the bar.
  ElidingLabel* connection() const { return connection_; }
  ElidingLabel* rates() const { return rates_; }
  ElidingLabel* rows() const { return rows_; }
  ElidingLabel* survey() const { return survey_; }
  // What the robust positioning estimated for want of heights; shown only then.
  ElidingLabel* estimate() const { return estimate_; }
  // Under "details" only (their texts kept here, whole).
  ElidingLabel* session() const { return session_; }
  ElidingLabel* recording() const { return recording_; }
  ElidingLabel* positioning() const { return positioning_; }
  // "mode": chooses the positioning mode of the next start (remembered in the settings).
  QToolButton* positioningChoice() const { return positioningChoice_; }
  ElidingLabel* liveOutput() const { return liveOutput_; }
  // "details": every figure whole, the session, the recording, the mode and its choice.
  QToolButton* detailsButton() const { return details_; }
  // The details' lines as the menu shows them now.
  QStringList detailLines() const;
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
  ElidingLabel* detail(const char* name);
  void fillMessagesMenu();
  void fillDetailsMenu();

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
  ElidingLabel* estimate_;
  ElidingLabel* liveOutput_;
  QToolButton* log_;
  QToolButton* notSaving_;
  QToolButton* positioningChoice_;
  QToolButton* messages_;
  QToolButton* details_;
  QMenu* modes_;
  QString ratesWhole_;
  QString liveOutputWhole_;
  RecentNotices notices_;
  NoticeStack* stack_ = nullptr;
  QPointer<LogViewer> logViewer_;
  bool notSavingSeen_ = false;          // the stop was announced
  bool notSavingAcknowledged_ = false;  // and the operator clicked it away
  UrlOpener openUrl_;
};

}  // namespace velk
