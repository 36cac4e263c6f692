#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/model/timed_point.h"
#include "core/playback/anchor_lines.h"
#include "core/store/session_axis.h"
#include "core/store/session_file.h"
#include "core/store/sqlite_handle.h"

struct sqlite3_stmt;

namespace velk {

// A tag as it stood at a moment: its raw and smoothed positions over the trail before it,
// oldest first, and when it was last heard.
struct TagAtMoment {
  std::vector<TimedPoint> raw;    // `xu`, `yu` of its period rows
  std::vector<TimedPoint> track;  // `x`, `y`, one point per change
  std::int64_t lastHeardMicros = 0;
};

// A device whose rows fall within the trail before a moment.
struct DeviceAtMoment {
  bool anchor = false;  // it measured a range (it appears as `dida2a`) or is in the layout
  std::int64_t lastHeardMicros = 0;
  std::int64_t rows = 0;
};

// What a session shows at one moment. Times are session times: microseconds from the session's
// first cycle.
struct SessionMoment {
  std::int64_t timeMicros = 0;
  std::size_t cycleIndex = 0;  // the latest cycle opened at or before the moment
  bool beforeFirstCycle = true;
  // The anchors as the survey of the moment's run located them; empty when the run recorded no
  // survey (nor did an earlier one).
  std::vector<RecordedAnchor> layout;
  std::map<std::string, TagAtMoment> tags;
  std::map<std::string, DeviceAtMoment> devices;
};

// Reads a session file moment by moment, never writing it: the time axis is loaded once (one
// entry per cycle), and a moment reads only the rows of the cycles within the trail before it,
// by row id, and only the columns it shows. Memory holds the axis and one moment, whatever the
// session's size.
//
// The layout of a run is what its survey wrote into the `params` column of the run's first rows:
// one line per anchor, with its coordinates truncated to whole units. When the survey ended
// within the run is not recorded, so the run's layout is shown from its first cycle on. A run
// without lines (a replay that continued a session without surveying) shows the layout of the
// latest earlier run that has one.
//
// Points are those of the moment's run only: another run's positions are in its own survey's
// frame. A tag silent for longer than the trail is not part of the moment.
class SessionMoments {
 public:
  static constexpr std::int64_t kDefaultTrailMicros = 10'000'000;

  // Opens the session read-only (see openSessionForReading; Locked for a session whose writer
  // is still running) and loads its time axis. Throws NotASessionError, DamagedSessionError or
  // DatabaseError.
  explicit SessionMoments(const std::filesystem::path& session,
                          SessionReadLocking locking = SessionReadLocking::Unlocked);
  ~SessionMoments();
  SessionMoments(const SessionMoments&) = delete;
  SessionMoments& operator=(const SessionMoments&) = delete;

  std::size_t cycleCount() const { return times_.size(); }
  // The session time of the last cycle; 0 for a session without cycles.
  std::int64_t durationMicros() const { return times_.empty() ? 0 : times_.back(); }
  // Session time of cycle `index` (never earlier than the cycle before it).
  std::int64_t cycleTime(std::size_t index) const { return times_.at(index); }
  // The first cycle's time on its run's clock (see RunClock), and that clock.
  std::int64_t originMicros() const { return axis_.empty() ? 0 : axis_.front().timeMicros; }
  RunClock originClock() const { return originClock_; }
  // Whether some cycles are timed by their order, 80 ms apart (rows written before cycle times
  // were kept).
  bool estimatedTimes() const { return estimated_; }
  const std::vector<AxisCycle>& axis() const { return axis_; }
  const std::vector<SessionRun>& runs() const { return runs_; }

  // The latest cycle opened at or before `timeMicros`; 0 before the first.
  std::size_t cycleAt(std::int64_t timeMicros) const;

  void setTrailMicros(std::int64_t trail);
  std::int64_t trailMicros() const { return trailMicros_; }

  // The moment at `timeMicros`, read afresh. Throws DatabaseError or DamagedSessionError.
  const SessionMoment& seek(std::int64_t timeMicros);
  // The moment at `timeMicros` from the current one: forward within the trail, only the cycles
  // since the current moment are read and the trail's oldest points dropped; any other move is a
  // seek. Throws as seek.
  const SessionMoment& advanceTo(std::int64_t timeMicros);
  const SessionMoment& moment() const { return moment_; }

  // Loads the cycles committed since the axis was read (a session still being written). True
  // when the axis grew. Throws as the constructor.
  bool refresh();

 private:
  void loadAxis();
  void append(const std::vector<AxisCycle>& cycles);
  // Appends the rows of cycles [from, to] (indexes) to the moment.
  void readCycles(std::size_t from, std::size_t to);
  void dropBefore(std::int64_t oldestMicros);
  const std::vector<RecordedAnchor>& layoutOfRunStart(std::int64_t runStartRow);

  std::filesystem::path path_;
  SqliteConnection connection_;
  struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> rowsStatement_;
  std::unique_ptr<SqliteStatement> linesQuery_;
  std::vector<AxisCycle> axis_;
  std::vector<std::int64_t> times_;     // session time per cycle, never decreasing
  std::vector<std::int64_t> runStart_;  // per cycle: the first row id of the run it belongs to
  std::vector<SessionRun> runs_;
  std::map<std::int64_t, std::int64_t> firstRowOfRun_;
  RunClock originClock_ = RunClock::Virtual;
  bool estimated_ = false;
  std::map<std::int64_t, std::vector<RecordedAnchor>> layouts_;  // by run start row
  std::int64_t trailMicros_ = kDefaultTrailMicros;
  SessionMoment moment_;
  bool hasMoment_ = false;
};

}  // namespace velk
