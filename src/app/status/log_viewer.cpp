/*
 * Tails a log file into a read-only text box. The timer calls readNew(), which reads the bytes
 * past readUpTo_, cuts them into lines and gives the finished ones to append(); that keeps them in
 * lines_ and shows those the filter lets through. refilter() rebuilds the text from lines_ alone,
 * so a changed filter needs no new read of the file. readUpTo_ and partial_ belong together: both
 * start afresh when the file is found shorter than what was already read.
 */
#include "app/status/log_viewer.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace velk {

LogViewer::LogViewer(const QString& file, QWidget* parent)
    : QDialog(parent),
      file_(file),
      filter_(new QLineEdit),
      follow_(new QCheckBox(QStringLiteral("follow"))),
      text_(new QPlainTextEdit),
      problem_(new QLabel),
      open_(new QPushButton(QStringLiteral("open file"))),
      openFile_([](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }) {
  setObjectName(QStringLiteral("logViewer"));
  setWindowTitle(QStringLiteral("log \u2014 ") + file_);
  filter_->setObjectName(QStringLiteral("logFilter"));
  filter_->setPlaceholderText(QStringLiteral("show only lines containing\u2026"));
  filter_->setClearButtonEnabled(true);
  follow_->setObjectName(QStringLiteral("logFollow"));
  follow_->setChecked(true);
  text_->setObjectName(QStringLiteral("logText"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFont(QStringLiteral("monospace")));
  problem_->setObjectName(QStringLiteral("logProblem"));
  problem_->setStyleSheet(QStringLiteral("color: #c62828;"));
  problem_->setWordWrap(true);
  problem_->setHidden(true);
  open_->setObjectName(QStringLiteral("logOpenFile"));
  open_->setToolTip(file_);

  auto* controls = new QHBoxLayout;
  controls->addWidget(filter_, 1);
  controls->addWidget(follow_);
  controls->addWidget(open_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addWidget(problem_);
  layout->addWidget(text_, 1);
  resize(860, 480);

  connect(filter_, &QLineEdit::textChanged, this, &LogViewer::refilter);
  connect(follow_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) {
      readNew();
      text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
      timer_.start();
    } else {
      timer_.stop();
    }
  });
  connect(open_, &QPushButton::clicked, this, [this] { openFile_(file_); });
  timer_.setInterval(kFollowMs);
  connect(&timer_, &QTimer::timeout, this, &LogViewer::readNew);
  readNew();
  // follow_ was ticked before its toggled handler was connected, so the timer has to be started
  // here.
  timer_.start();
}

void LogViewer::readNew() {
  QFile in(file_);
  if (!in.open(QIODevice::ReadOnly)) {
    // readUpTo_ stays as it is, so a later successful read goes on from the same place.
    problem_->setText(QStringLiteral("Cannot read %1: %2").arg(file_, in.errorString()));
    problem_->setHidden(false);
    return;
  }
  problem_->setHidden(true);
  const std::int64_t size = in.size();
  bool skipFirst = false;
  if (readUpTo_ < 0 || size < readUpTo_) {
    // First opened, or the file was started again: its end only, from a whole line on.
    lines_.clear();
    partial_.clear();
    text_->clear();
    // A file of 2,000,000 bytes is read from 1,475,712 on, and what comes before the first line
    // break is dropped as the likely rest of a cut line. A file within kTailBytes is read from 0
    // and loses nothing.
    readUpTo_ = std::max<std::int64_t>(0, size - kTailBytes);
    skipFirst = readUpTo_ > 0;
  }
  if (size == readUpTo_) return;
  in.seek(readUpTo_);
  const QByteArray bytes = in.read(size - readUpTo_);
  // Counts the bytes received, not those asked for, so a short read is made up by the next one.
  readUpTo_ += bytes.size();
  QStringList lines = (partial_ + QString::fromUtf8(bytes)).split(QLatin1Char('\n'));
  // With "ab" held back and "c\nde" read, "abc" goes to append() and "de" waits for the rest of
  // its line.
  partial_ = lines.takeLast();  // empty when the text ended with a line break
  if (skipFirst && !lines.isEmpty()) lines.removeFirst();
  append(lines);
}

bool LogViewer::matches(const QString& line) const {
  return filter_->text().isEmpty() || line.contains(filter_->text(), Qt::CaseInsensitive);
}

void LogViewer::append(const QStringList& lines) {
  if (lines.isEmpty()) return;
  // Lines the filter hides are kept too, so that refilter() can bring them back.
  lines_ += lines;
  const bool trimmed = lines_.size() > kKeptLines;
  if (trimmed) lines_.erase(lines_.begin(), lines_.end() - kKeptLines);
  // Lines dropped from the front may still be in the text box, so it is rebuilt instead of added
  // to.
  if (trimmed) {
    refilter();
    return;
  }
  QScrollBar* scroll = text_->verticalScrollBar();
  const int kept = scroll->value();
  for (const QString& line : lines) {
    if (matches(line)) text_->appendPlainText(line);
  }
  scroll->setValue(follow_->isChecked() ? scroll->maximum() : kept);
}

void LogViewer::refilter() {
  QStringList shown;
  for (const QString& line : lines_) {
    if (matches(line)) shown << line;
  }
  text_->setPlainText(shown.join(QLatin1Char('\n')));
  if (follow_->isChecked())
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

QStringList LogViewer::shownLines() const {
  const QString all = text_->toPlainText();
  // Splitting an empty text would give one empty line instead of none.
  if (all.isEmpty()) return {};
  return all.split(QLatin1Char('\n'));
}

}  // namespace velk
