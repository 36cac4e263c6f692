/*
 * Reads a session into a track report on a worker thread and writes that report's files on
 * request, one job at a time. A changed range or zone list raises the generation number and clears
 * the shown result; startNext() then launches a job if a summary is due or a write is queued. The
 * job works on copies and posts its outcome to finished(), which keeps it only if the generation
 * still matches and then calls startNext() for whatever waited meanwhile.
 */
#include "app/playback/track_summary.h"

#include <QMetaObject>

#include "core/report/report_files.h"

namespace velk {

TrackSummary::TrackSummary(std::string session, QObject* parent)
    : QObject(parent), session_(std::move(session)) {}

TrackSummary::~TrackSummary() {
  // The jobs hold no reference to this object but post to it; its posted events go with it.
  for (std::future<void>& job : jobs_) job.wait();
}

void TrackSummary::setRange(std::optional<SessionTimeRange> range) {
  const bool same =
      range.has_value() == range_.has_value() &&
      (!range || (range->fromMicros == range_->fromMicros && range->toMicros == range_->toMicros));
  if (same) return;
  range_ = range;
  changedRequest();
}

void TrackSummary::setZones(std::vector<Zone> zones) {
  if (zones == zones_) return;
  zones_ = std::move(zones);
  changedRequest();
}

void TrackSummary::changedRequest() {
  ++generation_;
  // What is shown no longer belongs to what is asked.
  if (report_ || problem_) {
    report_.reset();
    problem_.reset();
    emit changed();
  }
  startNext();
}

void TrackSummary::setWanted(bool wanted) {
  wanted_ = wanted;
  startNext();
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

std::optional<std::string> TrackSummary::refusal(const std::filesystem::path& dir) const {
  return reportOutputRefusal(dir, std::filesystem::path(session_));
}

std::optional<std::string> TrackSummary::write(const std::filesystem::path& dir) {
  // A refused directory is never queued, so no reportWritten follows for it.
  if (const auto reason = refusal(dir)) return reason;
  pendingWrites_.push_back(dir);
  startNext();
  return std::nullopt;
}

void TrackSummary::startNext() {
  if (running_) return;
  // Done jobs are let go.
  jobs_.remove_if([](std::future<void>& job) {
    // A zero wait only polls. The destructor of a std::async future blocks until its job ends, so
    // dropping an unfinished one would stall this thread.
    return job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  // madeFor_ starts at the largest value and generation_ at 0, so the first summary is due without
  // any change. A failed summary counts as made: it is tried again only when the request changes
  // or a write needs the report.
  const bool summaryDue = wanted_ && madeFor_ != generation_;
  if (!summaryDue && pendingWrites_.empty()) return;
  running_ = true;
  std::optional<std::filesystem::path> dir;
  // One directory is taken per job; if a summary is due as well, the same job's report serves
  // both.
  if (!pendingWrites_.empty()) {
    dir = pendingWrites_.front();
    pendingWrites_.pop_front();
  }
  // A report of what is already summed up is written from that summary.
  std::optional<TrackReport> made = madeFor_ == generation_ ? report_ : std::nullopt;
  const std::uint64_t generation = generation_;
  jobs_.push_back(std::async(
      std::launch::async, [this, session = session_, query = query(), settings = settings(),
                           made = std::move(made), dir, generation]() mutable {
        Outcome outcome;
        try {
          outcome.report = made ? std::move(made) : readTrackReport(session, query, settings);
        } catch (const std::exception& error) {
          outcome.problem =
              std::string("the tracks of ") + session + " cannot be read: " + error.what();
        }
        // A failed write leaves the report in the outcome, so finished() can still show it.
        if (dir && outcome.report) {
          try {
            writeReportFiles(*dir, reportFiles(*outcome.report, session, query.frame, settings));
          } catch (const std::exception& error) {
            outcome.writeProblem = error.what();
          }
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome = std::move(outcome), dir]() mutable {
              finished(generation, std::move(outcome), dir);
            },
            Qt::QueuedConnection);
      }));
}

void TrackSummary::finished(std::uint64_t generation, Outcome outcome,
                            std::optional<std::filesystem::path> dir) {
  running_ = false;
  if (dir) {
    const std::optional<std::string>& problem =
        outcome.problem ? outcome.problem : outcome.writeProblem;
    emit reportWritten(QString::fromStdString(dir->string()),
                       problem ? QString::fromStdString(*problem) : QString());
  }
  // If the job for generation 3 ends after setRange() moved generation_ to 4, its report is
  // dropped here, and startNext() below makes one for 4 if it is wanted.
  if (generation == generation_) {
    madeFor_ = generation;
    report_ = outcome.report;
    problem_ = outcome.problem;
    emit changed();
  }
  startNext();
}

}  // namespace velk
