/*
 * Tails a text file into a read-only view. A timer calls readNew(), which fetches the bytes added
 * since the last read, cuts them into whole lines and passes them to append(). That keeps every
 * line in lines_, whether or not the filter lets it through, and adds the matching ones to the
 * view. The view is thus derived from lines_ and can be rebuilt by refilter() when the filter
 * changes or old lines are dropped.
 */
#include "app/status/log_viewer.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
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
      clock_([] { return QTime::currentTime(); }),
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
  // Switching on reads at once what was written during the pause, instead of waiting for the next
  // timeout; those lines carry the time of this read.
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
  // Started by hand because the box was checked before its toggled signal was connected.
  timer_.start();
}

// The file is opened afresh for each read, so a failure shows the problem line and the next
// successful open hides it again.
void LogViewer::readNew() {
  QFile in(file_);
  if (!in.open(QIODevice::ReadOnly)) {
    problem_->setText(QStringLiteral("Cannot read %1: %2").arg(file_, in.errorString()));
    problem_->setHidden(false);
    return;
  }
  problem_->setHidden(true);
  const std::int64_t size = in.size();
  bool skipFirst = false;
  // What the file held when the viewer opened was written at times it does not keep.
  const bool timed = readUpTo_ >= 0 && size >= readUpTo_;
  if (readUpTo_ < 0 || size < readUpTo_) {
    // First opened, or the file was started again: its end only, from a whole line on.
    lines_.clear();
    partial_.clear();
    text_->clear();
    // For a file of 2,000,000 bytes reading starts at 2,000,000 - 524,288 = 1,475,712, probably
    // inside a line, so the first piece is dropped below.
    readUpTo_ = std::max<std::int64_t>(0, size - kTailBytes);
    skipFirst = readUpTo_ > 0;
  }
  if (size == readUpTo_) return;
  in.seek(readUpTo_);
  const QByteArray bytes = in.read(size - readUpTo_);
  readUpTo_ += bytes.size();
  QStringList lines = (partial_ + QString::fromUtf8(bytes)).split(QLatin1Char('\n'));
  // Reading "a\nb\nc" yields the lines a and b; c waits in partial_ and is joined to the next
  // bytes read.
  partial_ = lines.takeLast();  // empty when the text ended with a line break
  if (skipFirst && !lines.isEmpty()) lines.removeFirst();
  append(lines, timed);
}

QString LogViewer::stamp(const std::optional<QTime>& at) {
  static const QString kBlank(10, QLatin1Char(' '));
  return at ? at->toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") : kBlank;
}

// Tests the file's text, not the time in front, so a filter of "14:03" does not match on the
// stamp.
bool LogViewer::matches(const Line& line) const {
  return filter_->text().isEmpty() || line.text.contains(filter_->text(), Qt::CaseInsensitive);
}

void LogViewer::append(const QStringList& lines, bool timed) {
  if (lines.isEmpty()) return;
  // The clock is read once per batch, so lines read together share one time.
  const QString prefix = stamp(timed ? std::optional<QTime>(clock_()) : std::nullopt);
  QStringList shown;
  for (const QString& line : lines) {
    lines_.push_back({line, prefix + line});
    if (matches(lines_.back())) shown << lines_.back().shown;
  }
  // With 4,990 lines held and 30 added, the oldest 20 go. The view still shows dropped lines, so
  // it is rebuilt rather than added to.
  if (lines_.size() > static_cast<std::size_t>(kKeptLines)) {
    lines_.erase(lines_.begin(), lines_.end() - kKeptLines);
    refilter();
    return;
  }
  showAtEnd(shown);
}

void LogViewer::showAtEnd(const QStringList& lines) {
  QScrollBar* down = text_->verticalScrollBar();
  QScrollBar* across = text_->horizontalScrollBar();
  const int keptDown = down->value();
  const int keptAcross = across->value();
  // Added at the end without moving the cursor there: the view would follow it to the end of
  // the last long line.
  QTextCursor end(text_->document());
  end.movePosition(QTextCursor::End);
  for (const QString& line : lines) {
    // An empty document already has one block, so the first line goes in without a break.
    if (!text_->document()->isEmpty()) end.insertBlock();
    end.insertText(line);
  }
  down->setValue(follow_->isChecked() ? down->maximum() : keptDown);
  across->setValue(keptAcross);
}

// Replacing the whole text loses the scroll position, so the sideways value is saved first and put
// back last.
void LogViewer::refilter() {
  QStringList shown;
  for (const Line& line : lines_) {
    if (matches(line)) shown << line.shown;
  }
  const int keptAcross = text_->horizontalScrollBar()->value();
  text_->setPlainText(shown.join(QLatin1Char('\n')));
  if (follow_->isChecked())
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
  text_->horizontalScrollBar()->setValue(keptAcross);
}

QStringList LogViewer::shownLines() const {
  const QString all = text_->toPlainText();
  // Splitting an empty text would give one empty line instead of none.
  if (all.isEmpty()) return {};
  return all.split(QLatin1Char('\n'));
}

}  // namespace velk
