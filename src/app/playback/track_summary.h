#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <filesystem>
#include <future>
#include <list>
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
//
// The session is read on a thread of its own (a session of hours takes seconds), one summary at
// a time; what it finds is handed to the screen's thread, and a summary of a stretch no longer
// asked for is dropped.
class TrackSummary final : public QObject {
  Q_OBJECT

 public:
  // `session` as report.json names it: the file as the playback was given it.
  explicit TrackSummary(std::string session, QObject* parent = nullptr);
  // Waits for a summary or a report still being made.
  ~TrackSummary() override;

  const std::string& session() const { return session_; }

  // The stretch and the zones (survey frame) to sum up; a change is summed up at once while a
  // layer shows the summary (see setWanted), else when it is next wanted.
  void setRange(std::optional<SessionTimeRange> range);
  void setZones(std::vector<Zone> zones);
  const std::optional<SessionTimeRange>& range() const { return range_; }
  const std::vector<Zone>& zones() const { return zones_; }

  // Whether something shows the summary: while it does, it is kept up to date.
  void setWanted(bool wanted);
  // Whether a summary or a report is being made.
  bool busy() const { return running_; }

  // The last summary made for what is asked now; nothing while none is (or it failed).
  const std::optional<TrackReport>& report() const { return report_; }
  // The problem in words when the last summary could not be made.
  const std::optional<std::string>& problem() const { return problem_; }
  ReportSettings settings() const;
  PositionQuery query() const;

  // Why the report may not be written to `dir` (as `velk-cli report --out DIR` refuses it).
  std::optional<std::string> refusal(const std::filesystem::path& dir) const;
  // Writes the report's files for what is asked now into `dir`, on the summary's thread;
  // reportWritten tells how it went, and the layers then show that summary. Returns the refusal
  // at once when `dir` may not take the report, and nothing else is done then.
  std::optional<std::string> write(const std::filesystem::path& dir);

 signals:
  // A summary was made (or failed): report() and problem() tell.
  void changed();
  // A report was written to `dir`; `problem` is empty when it was, else says why not.
  void reportWritten(const QString& dir, const QString& problem);

 private:
  struct Outcome {
    std::optional<TrackReport> report;
    std::optional<std::string> problem;       // reading the session
    std::optional<std::string> writeProblem;  // writing the report
  };
  void changedRequest();
  // Starts the next summary or report asked for, when none is being made.
  void startNext();
  void finished(std::uint64_t generation, Outcome outcome,
                std::optional<std::filesystem::path> dir);

  std::string session_;
  std::optional<SessionTimeRange> range_;
  std::vector<Zone> zones_;
  bool wanted_ = false;
  bool running_ = false;
  // Counts the requests: a summary made for an older one is dropped.
  std::uint64_t generation_ = 0;
  std::uint64_t madeFor_ = ~std::uint64_t{0};
  std::deque<std::filesystem::path> pendingWrites_;  // in the order asked
  std::optional<TrackReport> report_;
  std::optional<std::string> problem_;
  std::list<std::future<void>> jobs_;
};

}  // namespace velk
