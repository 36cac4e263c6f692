#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velk {

// The diagnostic lines inside the application ("log" on the status bar): the file's last lines,
// a filter that keeps the lines containing a text, and "follow", which shows new lines as they
// are written. Each line read after the viewer opened shows the local time it was read at (within
// kFollowMs of its writing), in front of it: the file keeps its lines as they are, and those
// already in it when the viewer opened show no time. Following keeps the view at the newest line
// without scrolling sideways. No desktop file handler is needed.
class LogViewer final : public QDialog {
  Q_OBJECT

 public:
  // The most lines held; the oldest go first.
  static constexpr int kKeptLines = 5000;
  // How much of the file's end is read when it opens.
  static constexpr std::int64_t kTailBytes = 512 * 1024;
  static constexpr int kFollowMs = 500;

  explicit LogViewer(const QString& file, QWidget* parent = nullptr);

  // Reads what was written since the last read (the timer does this while "follow" is on).
  void readNew();

  QLineEdit* filter() const { return filter_; }
  QCheckBox* follow() const { return follow_; }
  QPlainTextEdit* text() const { return text_; }
  QLabel* problem() const { return problem_; }
  // The lines shown, after the filter, each with its time ("14:03:27  …", or blanks as wide).
  QStringList shownLines() const;
  // The clock lines are timed by (tests hand in their own).
  void setClock(std::function<QTime()> clock) { clock_ = std::move(clock); }
  // "14:03:27  " in front of a line; as many blanks for a line of unknown time.
  static QString stamp(const std::optional<QTime>& at);
  // "open file": hands the file to the desktop; tests hand in their own.
  QPushButton* openButton() const { return open_; }
  void setFileOpener(std::function<void(const QString&)> opener) { openFile_ = std::move(opener); }

 private:
  struct Line {
    QString text;   // as in the file
    QString shown;  // with its time in front
  };
  void append(const QStringList& lines, bool timed);
  void refilter();
  bool matches(const Line& line) const;
  // Shows `lines` at the end, keeping the view where it was sideways (and at the end while
  // following).
  void showAtEnd(const QStringList& lines);

  QString file_;
  std::int64_t readUpTo_ = -1;  // bytes of the file read so far; -1: not yet opened
  QString partial_;             // a last line still being written
  std::vector<Line> lines_;
  QLineEdit* filter_;
  QCheckBox* follow_;
  QPlainTextEdit* text_;
  QLabel* problem_;
  QPushButton* open_;
  QTimer timer_;
  std::function<QTime()> clock_;
  std::function<void(const QString&)> openFile_;
};

}  // namespace velk
