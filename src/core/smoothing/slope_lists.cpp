#include "core/smoothing/slope_lists.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/model/period_time.h"

namespace velk {
namespace {

// Times and values below this are whole numbers that doubles hold exactly, and so are their
// differences.
constexpr double kExactLimit = 4503599627370496.0;  // 2^52
// Periods and cycles within this of each other keep the integer time differences exact.
constexpr std::int64_t kIdLimit = std::int64_t{1} << 40;

// The slope of `to` seen from `from` on one axis, as meanSlopes computes it.
double slope(double from, double to, double dt) {
  return (to - from) / 1000.0 / dt;
}

// Takes `remove` out of the ascending `values` and merges `add` in, in one pass (both lists are
// sorted here). False when a value to remove is not there. Equal values are interchangeable: a
// slope is never NaN, as partners are 80 or more apart.
bool change(std::vector<double>& values, std::vector<double>& remove, std::vector<double>& add,
            std::vector<double>& scratch) {
  if (remove.empty() && add.empty()) return true;
  // One value in or out (a position arrived, or one left): moved in place.
  if (remove.size() + add.size() == 1) {
    if (!add.empty()) {
      values.insert(std::upper_bound(values.begin(), values.end(), add.front()), add.front());
      return true;
    }
    auto found = std::lower_bound(values.begin(), values.end(), remove.front());
    if (found == values.end() || !(*found == remove.front())) return false;
    values.erase(found);
    return true;
  }
  // One value out and one in (a position moved, or one left as another came): the values
  // between the two places move over by one, in place.
  if (remove.size() == 1 && add.size() == 1) {
    auto out = std::lower_bound(values.begin(), values.end(), remove.front());
    if (out == values.end() || !(*out == remove.front())) return false;
    const double in = add.front();
    auto at = std::upper_bound(values.begin(), values.end(), in);
    if (at > out) {  // the new value goes after the old one's place: the values between move down
      std::move(out + 1, at, out);
      *(at - 1) = in;
    } else {  // before it: they move up
      std::move_backward(at, out, out + 1);
      *at = in;
    }
    return true;
  }
  std::sort(remove.begin(), remove.end());
  std::sort(add.begin(), add.end());
  scratch.clear();
  scratch.reserve(values.size() + add.size());
  std::size_t r = 0;
  std::size_t a = 0;
  for (double value : values) {
    if (r < remove.size() && remove[r] == value) {
      ++r;
      continue;
    }
    while (a < add.size() && add[a] < value) scratch.push_back(add[a++]);
    scratch.push_back(value);
  }
  while (a < add.size()) scratch.push_back(add[a++]);
  values.swap(scratch);
  return r == remove.size();
}

// middleSliceMean of sorted values, summed in the same ascending order.
double middleOfSorted(const std::vector<double>& sorted) {
  const double n = static_cast<double>(sorted.size());
  const auto from = static_cast<std::size_t>(std::round(n * 0.25));
  const auto to = static_cast<std::size_t>(std::round(n * 0.75));
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += sorted[i];
  return sum / static_cast<double>(to - from);
}

}  // namespace

namespace {

bool idBefore(const WindowPointId& a, const WindowPointId& b) {
  if (a.cycleId != b.cycleId) return a.cycleId < b.cycleId;
  if (a.periodId != b.periodId) return a.periodId < b.periodId;
  if (a.xu != b.xu) return a.xu < b.xu;
  return a.yu < b.yu;
}

}  // namespace

bool SlopeLists::indexEntries() {
  index_.clear();
  for (std::size_t e = 0; e < entries_.size(); ++e) index_.emplace_back(entries_[e].id, e);
  std::sort(index_.begin(), index_.end(),
            [](const auto& a, const auto& b) { return idBefore(a.first, b.first); });
  for (std::size_t i = 1; i < index_.size(); ++i) {
    if (index_[i - 1].first == index_[i].first) {
      index_.clear();
      return false;
    }
  }
  return true;
}

const std::size_t* SlopeLists::entryOf(const WindowPointId& id) const {
  const auto found = std::lower_bound(
      index_.begin(), index_.end(), id,
      [](const auto& entry, const WindowPointId& key) { return idBefore(entry.first, key); });
  if (found == index_.end() || !(found->first == id)) return nullptr;
  return &found->second;
}

double SlopeLists::timeBetween(const WindowPointId& a, const WindowPointId& b) {
  const std::int64_t t =
      (b.cycleId - a.cycleId) * kCycleTimeUnits + (b.periodId - a.periodId) * kPeriodTimeUnits;
  return std::fabs(static_cast<double>(t));
}

bool SlopeLists::usable(const std::vector<RawPoint>& points,
                        const std::vector<WindowPointId>& ids) const {
  if (points.size() != ids.size() || points.empty()) return false;
  const std::int64_t firstCycle = ids.front().cycleId;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const RawPoint& point = points[i];
    const WindowPointId& id = ids[i];
    if (!(std::fabs(point.t) < kExactLimit)) return false;
    if (id.periodId > kIdLimit || id.periodId < -kIdLimit) return false;
    if (id.cycleId - firstCycle > kIdLimit || firstCycle - id.cycleId > kIdLimit) return false;
    if (static_cast<double>(id.xu) != point.xu || static_cast<double>(id.yu) != point.yu)
      return false;
  }
  // Every kept point must be comparable with the window's: the same limits from its first cycle.
  for (const Entry& entry : entries_) {
    if (entry.id.cycleId - firstCycle > kIdLimit || firstCycle - entry.id.cycleId > kIdLimit)
      return false;
  }
  return true;
}

void SlopeLists::rebuild(const std::vector<RawPoint>& points,
                         const std::vector<WindowPointId>& ids) {
  entries_.clear();
  index_.clear();
  entries_.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    entries_[i].id = ids[i];
    entries_[i].xu = points[i].xu;
    entries_[i].yu = points[i].yu;
  }
  if (!indexEntries()) {  // one identity twice: nothing to follow
    entries_.clear();
    return;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    for (std::size_t j = i + 1; j < entries_.size(); ++j) {
      const double dt = timeBetween(entries_[i].id, entries_[j].id);
      if (!(dt >= kSlopePartnerMinTime)) continue;
      entries_[i].slopesX.push_back(slope(entries_[i].xu, entries_[j].xu, dt));
      entries_[i].slopesY.push_back(slope(entries_[i].yu, entries_[j].yu, dt));
      entries_[j].slopesX.push_back(slope(entries_[j].xu, entries_[i].xu, dt));
      entries_[j].slopesY.push_back(slope(entries_[j].yu, entries_[i].yu, dt));
    }
  }
  for (Entry& entry : entries_) {
    std::sort(entry.slopesX.begin(), entry.slopesX.end());
    std::sort(entry.slopesY.begin(), entry.slopesY.end());
  }
}

bool SlopeLists::follow(const std::vector<RawPoint>& points, const std::vector<WindowPointId>& ids,
                        const std::vector<char>& stays, const std::vector<std::size_t>& added) {
  std::vector<Entry>& next = next_;
  next.clear();
  next.reserve(ids.size());
  for (std::size_t a : added) {
    Entry fresh;
    fresh.id = ids[a];
    fresh.xu = points[a].xu;
    fresh.yu = points[a].yu;
    next.push_back(std::move(fresh));
  }
  const std::size_t newCount = next.size();
  // New points order their own lists against every point of the window.
  for (std::size_t n = 0; n < newCount; ++n) {
    Entry& fresh = next[n];
    auto partner = [&](const Entry& other) {
      const double dt = timeBetween(fresh.id, other.id);
      if (!(dt >= kSlopePartnerMinTime)) return;
      fresh.slopesX.push_back(slope(fresh.xu, other.xu, dt));
      fresh.slopesY.push_back(slope(fresh.yu, other.yu, dt));
    };
    for (std::size_t e = 0; e < entries_.size(); ++e)
      if (stays[e] != 0) partner(entries_[e]);
    for (std::size_t o = 0; o < newCount; ++o)
      if (o != n) partner(next[o]);
    std::sort(fresh.slopesX.begin(), fresh.slopesX.end());
    std::sort(fresh.slopesY.begin(), fresh.slopesY.end());
  }
  // Points that stay lose their slopes to the leaving points and gain those to the new ones.
  leaving_.clear();
  for (std::size_t l = 0; l < entries_.size(); ++l)
    if (stays[l] == 0) leaving_.push_back(l);
  bool consistent = true;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    if (stays[e] == 0) continue;
    Entry& entry = entries_[e];
    removeX_.clear();
    removeY_.clear();
    addX_.clear();
    addY_.clear();
    for (const std::size_t l : leaving_) {  // in ascending order, as the entries
      const double dt = timeBetween(entry.id, entries_[l].id);
      if (!(dt >= kSlopePartnerMinTime)) continue;
      removeX_.push_back(slope(entry.xu, entries_[l].xu, dt));
      removeY_.push_back(slope(entry.yu, entries_[l].yu, dt));
    }
    for (std::size_t n = 0; n < newCount; ++n) {
      const double dt = timeBetween(entry.id, next[n].id);
      if (!(dt >= kSlopePartnerMinTime)) continue;
      addX_.push_back(slope(entry.xu, next[n].xu, dt));
      addY_.push_back(slope(entry.yu, next[n].yu, dt));
    }
    consistent = change(entry.slopesX, removeX_, addX_, scratch_) && consistent;
    consistent = change(entry.slopesY, removeY_, addY_, scratch_) && consistent;
    next.push_back(std::move(entry));
  }
  entries_.swap(next);
  next.clear();
  return indexEntries() && consistent;  // else one identity came twice
}

std::vector<std::optional<MeanSlope>> SlopeLists::meanSlopes(
    const std::vector<RawPoint>& points, const std::vector<WindowPointId>& ids) {
  if (!usable(points, ids)) {
    entries_.clear();
    index_.clear();
    return velk::meanSlopes(points);
  }

  // Which kept points stay, which leave and which points are new.
  std::vector<char> stays(entries_.size(), 0);
  std::vector<std::size_t> added;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::size_t* kept = entryOf(ids[i]);
    if (kept == nullptr) {
      added.push_back(i);
    } else if (stays[*kept] != 0) {
      added.clear();  // one identity twice in the window
      entries_.clear();
      index_.clear();
      return velk::meanSlopes(points);
    } else {
      stays[*kept] = 1;
    }
  }
  const std::size_t leaving =
      entries_.size() - static_cast<std::size_t>(std::count(stays.begin(), stays.end(), 1));

  // Small changes are followed; anything larger is ordered afresh.
  if ((leaving + added.size()) * 4 > ids.size() + 4) {
    rebuild(points, ids);
  } else if (!follow(points, ids, stays, added)) {
    rebuild(points, ids);
  }
  if (entries_.empty()) return velk::meanSlopes(points);

  std::vector<std::optional<MeanSlope>> out(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Entry& entry = entries_[*entryOf(ids[i])];
    if (entry.slopesX.empty()) continue;
    out[i] = MeanSlope{middleOfSorted(entry.slopesX), middleOfSorted(entry.slopesY)};
  }
  return out;
}

}  // namespace velk
