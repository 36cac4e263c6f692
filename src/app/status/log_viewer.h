#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace velk {

// The diagnostic lines inside the application ("log" on the status bar): the file's last lines,
// a filter that keeps the lines containing a text, and "follow", which shows new lines as they
// are written. No desktop file handler is needed.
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
  // The lines shown, after the filter.
  QStringList shownLines() const;
  // "open file": hands the file to the desktop; tests hand in their own.
  QPushButton* openButton() const { return open_; }
  void setFileOpener(std::function<void(const QString&)> opener) { openFile_ = std::move(opener); }

 private:
  void append(const QStringList& lines);
  void refilter();
  bool matches(const QString& line) const;

  QString file_;
  std::int64_t readUpTo_ = -1;  // bytes of the file read so far; -1: not yet opened
  QString partial_;             // a last line still being written
  QStringList lines_;
  QLineEdit* filter_;
  QCheckBox* follow_;
  QPlainTextEdit* text_;
  QLabel* problem_;
  QPushButton* open_;
  QTimer timer_;
  std::function<void(const QString&)> openFile_;
};

}  // namespace velk
