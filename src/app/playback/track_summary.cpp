#include "app/playback/track_summary.h"

#include <QApplication>
#include <QCursor>

#include "core/report/report_files.h"

namespace velk {

TrackSummary::TrackSummary(std::string session, QObject* parent)
    : QObject(parent), session_(std::move(session)) {}

void TrackSummary::setRange(std::optional<SessionTimeRange> range) {
  const bool same =
      range.has_value() == range_.has_value() &&
      (!range || (range->fromMicros == range_->fromMicros && range->toMicros == range_->toMicros));
  if (same) return;
  range_ = range;
  stale_ = true;
  if (wanted_) update();
}

void TrackSummary::setZones(std::vector<Zone> zones) {
  if (zones == zones_) return;
  zones_ = std::move(zones);
  stale_ = true;
  if (wanted_) update();
}

void TrackSummary::setWanted(bool wanted) {
  wanted_ = wanted;
  if (wanted_) update();
}

ReportSettings TrackSummary::settings() const {
  ReportSettings settings;
  settings.zones = zones_;
  return settings;
}

PositionQuery TrackSummary::query() const {
  PositionQuery query;
  query.frame = PositionFrame::Survey;
  query.range = range_;
  return query;
}

std::optional<std::string> TrackSummary::update() {
  if (!stale_) return std::nullopt;
  stale_ = false;
  std::optional<std::string> problem;
  // Read on the screen's thread: a session of hours is read in a second or two, and the map
  // must not show a summary of another stretch meanwhile.
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  try {
    report_ = readTrackReport(session_, query(), settings());
  } catch (const std::exception& error) {
    report_.reset();
    problem = std::string("the tracks of ") + session_ + " cannot be read: " + error.what();
  }
  QApplication::restoreOverrideCursor();
  emit changed();
  return problem;
}

std::optional<std::string> TrackSummary::refusal(const std::filesystem::path& dir) const {
  return reportOutputRefusal(dir, std::filesystem::path(session_));
}

std::optional<std::string> TrackSummary::write(const std::filesystem::path& dir) {
  if (const auto reason = refusal(dir)) return reason;
  if (const auto problem = update()) return problem;
  if (!report_) return std::string("the tracks of ") + session_ + " cannot be read";
  try {
    writeReportFiles(dir, reportFiles(*report_, session_, PositionFrame::Survey, settings()));
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace velk
