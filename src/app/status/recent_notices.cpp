/*
 * Appends each message with its time, drops the oldest beyond kKept, and only then announces the
 * stored entry.
 */
#include "app/status/recent_notices.h"

namespace velk {

void RecentNotices::add(const QString& text, const QDateTime& at) {
  notices_.push_back({at, text});
  while (notices_.size() > kKept) notices_.pop_front();
  emit added(notices_.back());
}

QString RecentNotices::line(const Notice& notice) {
  return notice.at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + notice.text;
}

}  // namespace velk
