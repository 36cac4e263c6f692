#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/store/session_axis.h"

namespace velk {

// The frame positions are given in: the survey's (as the table holds them) or the site frame a
// run recorded.
enum class PositionFrame { Survey, Site };

// `--frame site` on a session that recorded no site frame. The text says so in one line.
class NoSiteFrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One tag's smoothed position at one period, with what the session knows about it.
struct PositionRow {
  std::int64_t rowId = 0;  // the measurement table's id
  std::int64_t cycleId = 0;
  int periodId = 0;
  // The wall clock, microseconds since 1970 UTC: only in a run timed by it (a live session).
  std::optional<std::int64_t> wallMicros;
  std::int64_t sessionMicros = 0;  // since the session's first cycle
  std::string station;             // empty: none recorded
  std::string tag;
  std::string name;  // empty: none recorded
  double xMm = 0.0;  // smoothed, in the frame asked for
  double yMm = 0.0;
  std::optional<double> rawXMm;  // the solved position, at the slot periods only
  std::optional<double> rawYMm;
  std::string mode;  // the run's positioning mode; empty for rows older than the time axis
  // At a raw position, where the session kept them: how many anchors the solve used, and the
  // root mean square of their ranges' disagreement with the position, in millimetres.
  std::optional<int> anchors;
  std::optional<double> residualMm;
};

struct PositionQuery {
  PositionFrame frame = PositionFrame::Survey;
  // Only the cycles opened within the range (see rowsOpenedIn); all when not given.
  std::optional<SessionTimeRange> range;
};

// Returns false to stop.
using PositionRowHandler = std::function<bool(const PositionRow&)>;

// Every row of the session's measurement table that holds a smoothed position (a tag's period
// row with x and y), once each, in row order, read from one snapshot through a read-only
// connection of its own (see openSessionForReading). Memory holds the time axis and a batch of
// rows. Throws NoSiteFrameError (site frame asked, none recorded), NotASessionError,
// DamagedSessionError or DatabaseError.
void forEachPositionRow(const std::filesystem::path& session, const PositionQuery& query,
                        const PositionRowHandler& handle);

// Millimetres as metres with three decimals, rounded to the millimetre ("-4.002", "0.000").
std::string metresText(double millimetres);

}  // namespace velk
