#pragma once

#include <QObject>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/export/position_rows.h"
#include "core/report/track_report.h"
#include "core/store/session_axis.h"
#include "core/zones/zone_set.h"

namespace velk {

// A stretch of the session played back, summed up as `velk-cli report` sums it up: the map's
// heatmap and spaghetti layers draw its cells and paths, and "report…" writes its files. The
// report is read in the survey's frame (the frame the map draws tracks from), so the zones are
// given in it too; with the same session, range and zones the files are those of
// `velk-cli report SESSION --zones FILE --from S --to S`.
class TrackSummary final : public QObject {
  Q_OBJECT

 public:
  // `session` as report.json names it: the file as the playback was given it.
  explicit TrackSummary(std::string session, QObject* parent = nullptr);

  const std::string& session() const { return session_; }

  // The stretch and the zones (survey frame) to sum up; a change is computed at once while a
  // layer shows the summary (see setWanted), else when it is next wanted.
  void setRange(std::optional<SessionTimeRange> range);
  void setZones(std::vector<Zone> zones);
  const std::optional<SessionTimeRange>& range() const { return range_; }
  const std::vector<Zone>& zones() const { return zones_; }

  // Whether something shows the summary: while it does, it is kept up to date.
  void setWanted(bool wanted);

  // Computes the summary now if it is out of date. The problem in words when the session
  // cannot be read (the summary is then empty).
  std::optional<std::string> update();
  // The last summary computed; nothing before the first or after a failure.
  const std::optional<TrackReport>& report() const { return report_; }
  // What the last summary was computed with.
  ReportSettings settings() const;
  PositionQuery query() const;

  // Why the report may not be written to `dir` (as `velk-cli report --out DIR` refuses it).
  std::optional<std::string> refusal(const std::filesystem::path& dir) const;
  // Brings the summary up to date and writes the report's files into `dir`; the problem in words
  // when it is refused or fails.
  std::optional<std::string> write(const std::filesystem::path& dir);

 signals:
  // A new summary was computed (or one failed).
  void changed();

 private:
  std::string session_;
  std::optional<SessionTimeRange> range_;
  std::vector<Zone> zones_;
  bool wanted_ = false;
  bool stale_ = true;
  std::optional<TrackReport> report_;
};

}  // namespace velk
