#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <deque>

namespace velk {

// One message the operator was shown, with the wall-clock time it came.
struct Notice {
  QDateTime at;
  QString text;
};

// The messages shown on screen lately, newest last, so that one that went by while the operator
// looked away can still be read ("messages" on the status bar).
class RecentNotices final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kKept = 100;

  using QObject::QObject;
  void add(const QString& text, const QDateTime& at = QDateTime::currentDateTime());
  const std::deque<Notice>& notices() const { return notices_; }
  // "14:03:27  Port closed."
  static QString line(const Notice& notice);

 signals:
  void added(const Notice& notice);

 private:
  std::deque<Notice> notices_;
};

}  // namespace velk
