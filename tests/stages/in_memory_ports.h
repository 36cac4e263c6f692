#pragma once

// Small in-memory stand-ins for the ports the stages reach the table through (core/ports), so
// that a stage runs and is tested without a database. Each keeps what it was given in plain
// vectors and holds to its port's contract where a stage relies on it (errors, skipped origin).

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/model/slot_period.h"
#include "core/model/truncation.h"
#include "core/ports/anchor_range_reader.h"
#include "core/ports/impact_writer.h"
#include "core/ports/layout_writer.h"
#include "core/ports/raw_position_writer.h"
#include "core/ports/smoothed_track_writer.h"
#include "core/ports/smoothing_window_source.h"
#include "core/ports/zone_event_writer.h"

namespace velk::stages {

struct ImpactWrite {
  std::int64_t cycleId = 0;
  std::string did;
  std::string params;
  bool operator==(const ImpactWrite&) const = default;
};

class RecordedImpacts final : public ImpactWriter {
 public:
  void writeImpact(std::int64_t cycleId, const std::optional<std::string>& did,
                   const std::string& params) override {
    if (!did) throw std::invalid_argument("writeImpact needs a device id");
    writes.push_back(ImpactWrite{cycleId, *did, params});
  }
  std::vector<ImpactWrite> writes;
};

struct RawPositionWrite {
  std::int64_t cycleId = 0;
  std::string tagId;
  Point2 point;
  double z = 0.0;
  std::int64_t slot = 0;
};

class RecordedRawPositions final : public RawPositionWriter {
 public:
  bool writeRawPosition(std::int64_t cycleId, const std::string& tagId,
                        const std::vector<Point2>& points, double z, std::int64_t slot) override {
    for (const Point2& point : points) {
      if (point.x == 0.0 && point.y == 0.0) continue;
      slotPeriod(slot);  // throws for a slot outside 0..3
      truncateToInt64(point.x);
      truncateToInt64(point.y);
      truncateToInt64(z);
      writes.push_back(RawPositionWrite{cycleId, tagId, point, z, slot});
    }
    return !failing;
  }
  std::vector<RawPositionWrite> writes;
  bool failing = false;  // every write "fails to run"
};

class FixedAnchorRanges final : public AnchorRangeReader {
 public:
  std::vector<std::int64_t> recentAnchorRanges(const std::string& did,
                                               const std::string& dida2a) override {
    auto it = ranges.find({did, dida2a});
    return it == ranges.end() ? std::vector<std::int64_t>{} : it->second;
  }
  // (did, dida2a) -> tof1, tof2, tof7, tof8 of each of the newest rows
  std::map<std::pair<std::string, std::string>, std::vector<std::int64_t>> ranges;
};

class RecordedLayoutLines final : public LayoutWriter {
 public:
  std::int64_t firstIdOfThisProcess() override { return firstId; }
  std::int64_t updateRowParams(std::int64_t id, const std::string& params) override {
    if (id > lastRowId) return 0;
    params_[id] = params;
    return 1;
  }
  const std::map<std::int64_t, std::string>& lines() const { return params_; }

  std::int64_t firstId = 1;
  std::int64_t lastRowId = 1000;  // rows beyond are not in the table yet

 private:
  std::map<std::int64_t, std::string> params_;
};

// One tag's rows as the table would hold them, and the smoothed values written to them: the
// window source and the track writer of a smoother.
class InMemoryTrackTable final : public SmoothingWindowSource, public SmoothedTrackWriter {
 public:
  // Sixteen period rows of a cycle for `tagId`, ids in insertion order.
  void insertCycle(const std::string& tagId, std::int64_t cycle) {
    for (std::int64_t period = 0; period < 16; ++period)
      rows_.push_back(Row{tagId, WindowRow{cycle, period, std::nullopt, std::nullopt, ++lastId_}});
    ++version_;
  }
  void writeRawPosition(const std::string& tagId, std::int64_t cycle, std::int64_t slot, double x,
                        double y) {
    const std::int64_t period = slotPeriod(slot);
    for (Row& row : rows_) {
      if (row.tagId != tagId || row.row.cycleId != cycle || row.row.periodId != period) continue;
      row.row.xu = truncateToInt64(x);
      row.row.yu = truncateToInt64(y);
    }
    ++version_;
  }

  FollowedTag followTag(const std::string& tagId) override {
    followed.push_back(tagId);
    ++version_;
    return followed.size() - 1;
  }
  bool windowKept(FollowedTag tag, std::int64_t lastCycle) override {
    return handedOut_ == std::pair{followed.at(tag), lastCycle} && handedVersion_ == version_;
  }
  WindowRowsView windowRowsOf(FollowedTag tag, std::int64_t lastCycle) override {
    if (unreadable) throw std::runtime_error("the table cannot be read");
    const std::string& tagId = followed.at(tag);
    window_.clear();
    for (const Row& row : rows_)
      if (row.tagId == tagId && row.row.cycleId >= firstCycleOfWindow(lastCycle) &&
          row.row.cycleId <= lastCycle)
        window_.push_back(row.row);
    handedOut_ = {tagId, lastCycle};
    handedVersion_ = version_;
    ++reads;
    return WindowRowsView{&window_, version_};
  }
  // Whether the table can be read is part of what a window is cut from.
  std::uint64_t windowsRevision() override { return 2 * version_ + (unreadable ? 1 : 0); }

  void writeSmoothedPositions(std::int64_t cycleId, const std::string& did,
                              const std::array<double, kPeriodsPerCycle>& xs,
                              const std::array<double, kPeriodsPerCycle>& ys) override {
    std::array<std::int64_t, kPeriodsPerCycle> x{};
    std::array<std::int64_t, kPeriodsPerCycle> y{};
    for (std::size_t p = 0; p < x.size(); ++p) {
      x[p] = truncateToInt64(xs[p]);
      y[p] = truncateToInt64(ys[p]);
    }
    smoothed[{did, cycleId}] = {x, y};
    ++smoothedWrites;
  }

  std::vector<std::string> followed;
  // (tag, cycle) -> x and y of its sixteen periods, as the table stores them
  std::map<std::pair<std::string, std::int64_t>,
           std::pair<std::array<std::int64_t, kPeriodsPerCycle>,
                     std::array<std::int64_t, kPeriodsPerCycle>>>
      smoothed;
  int smoothedWrites = 0;
  int reads = 0;
  bool unreadable = false;

 private:
  struct Row {
    std::string tagId;
    WindowRow row;
  };
  std::vector<Row> rows_;
  std::int64_t lastId_ = 0;
  std::uint64_t version_ = 1;
  std::vector<WindowRow> window_;
  std::pair<std::string, std::int64_t> handedOut_;
  std::uint64_t handedVersion_ = 0;
};

class RecordedZoneEvents final : public ZoneEventWriter {
 public:
  bool insertZoneEvent(const StoredZoneEvent& event) override {
    events.push_back(event);
    return true;
  }
  std::vector<StoredZoneEvent> events;
};

}  // namespace velk::stages
