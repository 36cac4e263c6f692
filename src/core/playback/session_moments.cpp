#include "core/playback/session_moments.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "core/store/measurement_store.h"

namespace velk {
namespace {

// The survey writes its lines into the first rows of its run, one per anchor; no installation
// has more anchors than this.
constexpr std::int64_t kLayoutRowsSearched = 256;

std::optional<std::int64_t> integerOf(const SqlValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (const auto* real = std::get_if<double>(&value)) return static_cast<std::int64_t>(*real);
  return std::nullopt;
}

const std::string* textOf(const SqlValue& value) {
  return std::get_if<std::string>(&value);
}

}  // namespace

SessionMoments::SessionMoments(const std::filesystem::path& session, SessionReadLocking locking)
    : path_(session) {
  openSessionForReading(connection_, session, false, locking);
  // Only the columns a moment shows, by row id: the primary key's range, never a scan.
  rowsQuery_ = std::make_unique<SqliteStatement>(
      connection_.handle(),
      "SELECT \"id\", \"did\", \"dida2a\", \"xu\", \"yu\", \"x\", \"y\" FROM \"tof_data_table\" "
      "WHERE \"id\" BETWEEN ?1 AND ?2 ORDER BY \"id\";");
  linesQuery_ = std::make_unique<SqliteStatement>(
      connection_.handle(),
      "SELECT \"params\" FROM \"tof_data_table\" WHERE \"id\" BETWEEN ?1 AND ?2 AND \"params\" "
      "LIKE 'DID:%' ORDER BY \"id\";");
  loadAxis();
}

SessionMoments::~SessionMoments() {
  // The statements go before their connection.
  rowsQuery_.reset();
  linesQuery_.reset();
}

void SessionMoments::loadAxis() {
  try {
    axis_ = readTimeAxis(connection_);
    runs_ = readRuns(connection_);
  } catch (const DatabaseError& error) {
    if (isDamageCode(error.code())) throw damagedError(path_, error.code());
    throw;
  }
  times_.clear();
  runStart_.clear();
  times_.reserve(axis_.size());
  runStart_.reserve(axis_.size());
  estimated_ = false;
  std::map<std::int64_t, std::int64_t> firstRowOfRun;
  const std::int64_t origin = axis_.empty() ? 0 : axis_.front().timeMicros;
  for (const AxisCycle& cycle : axis_) {
    // Runs on different clocks may not follow on in time; the timeline never runs backwards.
    const std::int64_t at = cycle.timeMicros - origin;
    times_.push_back(times_.empty() ? at : std::max(times_.back(), at));
    estimated_ = estimated_ || cycle.estimated;
    std::int64_t start = axis_.front().firstRowId;
    if (cycle.run != 0) {
      start = firstRowOfRun.emplace(cycle.run, cycle.firstRowId).first->second;
    } else if (!runStart_.empty()) {
      // Rows stored without a time after a timed cycle belong to that cycle's process.
      start = runStart_.back();
    }
    runStart_.push_back(start);
  }
  originClock_ = RunClock::Virtual;
  if (!axis_.empty()) {
    for (const SessionRun& run : runs_) {
      if (run.run == axis_.front().run) originClock_ = run.clock;
    }
  }
}

bool SessionMoments::refresh() {
  const std::size_t before = axis_.size();
  const std::int64_t lastRow = axis_.empty() ? 0 : axis_.back().lastRowId;
  loadAxis();
  return axis_.size() != before || (!axis_.empty() && axis_.back().lastRowId != lastRow);
}

std::size_t SessionMoments::cycleAt(std::int64_t timeMicros) const {
  const auto after = std::upper_bound(times_.begin(), times_.end(), timeMicros);
  if (after == times_.begin()) return 0;
  return static_cast<std::size_t>(std::distance(times_.begin(), after) - 1);
}

void SessionMoments::setTrailMicros(std::int64_t trail) {
  trailMicros_ = std::max<std::int64_t>(trail, 0);
  hasMoment_ = false;
}

const std::vector<RecordedAnchor>& SessionMoments::layoutOfRunStart(std::int64_t runStartRow) {
  if (const auto found = layouts_.find(runStartRow); found != layouts_.end()) return found->second;
  std::vector<RecordedAnchor> layout;
  {
    StatementUse use(*linesQuery_);
    use->bind(1, runStartRow);
    use->bind(2, runStartRow + kLayoutRowsSearched - 1);
    while (use->step()) {
      const SqlValue params = use->column(0);
      if (const std::string* line = textOf(params)) {
        if (auto anchor = parseAnchorLine(*line)) layout.push_back(std::move(*anchor));
      }
    }
  }
  if (layout.empty()) {
    // A run without a survey of its own: the latest earlier run that had one.
    const auto earlier = std::lower_bound(runStart_.begin(), runStart_.end(), runStartRow);
    if (earlier != runStart_.begin()) {
      const std::int64_t previous = *std::prev(earlier);
      if (previous < runStartRow) layout = layoutOfRunStart(previous);
    }
  }
  return layouts_.emplace(runStartRow, std::move(layout)).first->second;
}

const SessionMoment& SessionMoments::seek(std::int64_t timeMicros) {
  moment_ = SessionMoment{};
  moment_.timeMicros = timeMicros;
  hasMoment_ = true;
  if (times_.empty() || timeMicros < times_.front()) return moment_;
  const std::size_t at = cycleAt(timeMicros);
  moment_.cycleIndex = at;
  moment_.beforeFirstCycle = false;
  moment_.layout = layoutOfRunStart(runStart_[at]);
  for (const RecordedAnchor& anchor : moment_.layout) moment_.devices[anchor.id].anchor = true;
  // The trail: cycles after the oldest time it reaches, of the moment's run only.
  const std::int64_t oldest = timeMicros - trailMicros_;
  std::size_t from = static_cast<std::size_t>(
      std::distance(times_.begin(), std::upper_bound(times_.begin(), times_.end(), oldest)));
  const auto runBegin = std::lower_bound(runStart_.begin(), runStart_.end(), runStart_[at]);
  from = std::max(from, static_cast<std::size_t>(std::distance(runStart_.begin(), runBegin)));
  if (from <= at) readCycles(from, at);
  return moment_;
}

const SessionMoment& SessionMoments::advanceTo(std::int64_t timeMicros) {
  if (!hasMoment_ || moment_.beforeFirstCycle || timeMicros < moment_.timeMicros ||
      timeMicros - moment_.timeMicros >= trailMicros_) {
    return seek(timeMicros);
  }
  const std::size_t at = cycleAt(timeMicros);
  if (runStart_[at] != runStart_[moment_.cycleIndex]) return seek(timeMicros);
  if (at > moment_.cycleIndex) readCycles(moment_.cycleIndex + 1, at);
  moment_.cycleIndex = at;
  moment_.timeMicros = timeMicros;
  dropBefore(timeMicros - trailMicros_);
  return moment_;
}

void SessionMoments::readCycles(std::size_t from, std::size_t to) {
  std::size_t cycle = from;
  try {
    StatementUse use(*rowsQuery_);
    use->bind(1, axis_[from].firstRowId);
    use->bind(2, axis_[to].lastRowId);
    while (use->step()) {
      const std::int64_t id = integerOf(use->column(0)).value_or(0);
      while (cycle < to && id > axis_[cycle].lastRowId) ++cycle;
      const std::int64_t time = times_[cycle];
      const SqlValue didValue = use->column(1);
      const SqlValue measuringValue = use->column(2);
      const std::string* did = textOf(didValue);
      if (const std::string* measuring = textOf(measuringValue)) {
        moment_.devices[*measuring].anchor = true;
      }
      if (did == nullptr) continue;
      DeviceAtMoment& device = moment_.devices[*did];
      device.lastHeardMicros = std::max(device.lastHeardMicros, time);
      ++device.rows;
      const auto xu = integerOf(use->column(3));
      const auto yu = integerOf(use->column(4));
      const auto x = integerOf(use->column(5));
      const auto y = integerOf(use->column(6));
      if (!(xu && yu) && !(x && y)) continue;
      TagAtMoment& tag = moment_.tags[*did];
      tag.lastHeardMicros = std::max(tag.lastHeardMicros, time);
      if (xu && yu) {
        tag.raw.push_back({time, static_cast<double>(*xu), static_cast<double>(*yu)});
      }
      if (x && y) {
        const MomentPoint point{time, static_cast<double>(*x), static_cast<double>(*y)};
        // A cycle often repeats one point in several periods; one is enough for the line.
        if (!tag.track.empty() && tag.track.back().x == point.x && tag.track.back().y == point.y) {
          tag.track.back().timeMicros = point.timeMicros;
        } else {
          tag.track.push_back(point);
        }
      }
    }
  } catch (const DatabaseError& error) {
    if (isDamageCode(error.code())) throw damagedError(path_, error.code());
    throw;
  }
}

void SessionMoments::dropBefore(std::int64_t oldestMicros) {
  auto tooOld = [oldestMicros](const MomentPoint& p) { return p.timeMicros <= oldestMicros; };
  for (auto it = moment_.tags.begin(); it != moment_.tags.end();) {
    TagAtMoment& tag = it->second;
    tag.raw.erase(tag.raw.begin(), std::find_if_not(tag.raw.begin(), tag.raw.end(), tooOld));
    tag.track.erase(tag.track.begin(),
                    std::find_if_not(tag.track.begin(), tag.track.end(), tooOld));
    it = tag.raw.empty() && tag.track.empty() ? moment_.tags.erase(it) : std::next(it);
  }
  std::set<std::string> layoutIds;
  for (const RecordedAnchor& anchor : moment_.layout) layoutIds.insert(anchor.id);
  for (auto it = moment_.devices.begin(); it != moment_.devices.end();) {
    const bool keep = it->second.lastHeardMicros > oldestMicros || layoutIds.count(it->first) > 0;
    it = keep ? std::next(it) : moment_.devices.erase(it);
  }
}

}  // namespace velk
