/*
 * Collects the rows of one open cycle from ranging and inertial packets and hands them over
 * together when a ranging packet or accelerometer frame brings another cycle id. Rows are found
 * again by keys made of device, period and cycle, so later packets can complete what earlier ones
 * created. periodCounter_ counts the ranging packets since the last commit and chooses the period
 * that the next one in the same cycle fills. commit() has to run before the new cycle's first row
 * is added, because it empties rows_ and resets that counter.
 */
#include "core/assembly/cycle_assembly.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/assembly/row_keys.h"
#include "core/model/period_time.h"

namespace velk {
namespace {

constexpr std::size_t kTofColumns = 12;

// Whether every device's period rows in `rows` are a whole cycle's worth, for each cycle id:
// addPeriodRows makes all of a device's periods at once, and the open cycle only ever loses its
// rows together, so a committed cycle never holds some of a device's periods without the rest.
[[maybe_unused]] bool periodRowsAreWhole(const std::vector<RowValues>& rows) {
  std::map<std::pair<std::string, std::int64_t>, int> periods;
  for (const RowValues& row : rows) {
    const std::int64_t* cycle = presentValue(row.cycleId);
    const std::string* did = presentValue(row.did);
    // anchorToAnchorRow() sets no period id, so its rows are passed over here and do not upset the
    // count.
    if (presentValue(row.periodId) == nullptr || cycle == nullptr || did == nullptr) continue;
    ++periods[{*did, *cycle}];
  }
  return std::all_of(periods.begin(), periods.end(),
                     [](const auto& entry) { return entry.second == kPeriodsPerCycle; });
}

// tof1..tof12 from a tag entry's values; values beyond the twelfth are dropped.
void setTofColumns(RowValues& row, const std::vector<int>& values) {
  Field<std::int64_t>* columns[kTofColumns] = {&row.tof1, &row.tof2,  &row.tof3,  &row.tof4,
                                               &row.tof5, &row.tof6,  &row.tof7,  &row.tof8,
                                               &row.tof9, &row.tof10, &row.tof11, &row.tof12};
  // With fewer than twelve values the remaining columns stay unset.
  for (std::size_t k = 0; k < kTofColumns && k < values.size(); ++k) {
    *columns[k] = static_cast<std::int64_t>(values[k]);
  }
}

// The sample at `index`, or absent when the frame carried fewer samples.
Field<std::int64_t> sampleAt(const std::vector<int>& samples, std::size_t index) {
  if (index < samples.size()) return Value<std::int64_t>(samples[index]);
  return std::nullopt;
}

// A field nests two optionals and can be set yet hold no value; it counts only when both layers
// are filled.
bool hasValue(const Field<std::string>& field) {
  return field.has_value() && field->has_value();
}

}  // namespace

CycleAssembly::CycleAssembly(ImpactWriter& impacts, DiagnosticOutput& diagnostics,
                             CommitHandler onCommit)
    : impacts_(impacts), diagnostics_(diagnostics), onCommit_(std::move(onCommit)) {}

// Adds to the anchors already listened to; only stopListening() removes them.
void CycleAssembly::listenTo(const std::vector<std::string>& anchorIds) {
  listenedAnchors_.insert(anchorIds.begin(), anchorIds.end());
}

void CycleAssembly::stopListening() {
  listenedAnchors_.clear();
  heard_.clear();
}

// Leaves currentCycleId_ alone: the caller sets it once the new cycle's rows are in.
void CycleAssembly::commit() {
  periodCounter_ = 0;
  CommittedCycle cycle;
  cycle.rows.reserve(rows_.size());
  for (const auto& [key, row] : rows_) cycle.rows.push_back(row);
  assert(periodRowsAreWhole(cycle.rows));
  cycle.heard = std::move(heard_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
  // cycle uses it.
  heard_.clear();
  rows_.clear();
  // The handler runs last, when the open cycle is already empty. The cycle it gets is a local of
  // this call, so it must copy whatever it keeps.
  if (onCommit_) onCommit_(cycle);
}

std::size_t CycleAssembly::dropOpenCycle() {
  const std::size_t dropped = rows_.size();
  if (dropped > 0) {
    diagnostics_.writeLine("port lost: open cycle " + std::to_string(currentCycleId_) + " dropped");
  }
  rows_.clear();
  heard_.clear();
  periodCounter_ = 0;
  // If the port is lost in cycle 42 and the new stream also starts in 42, the id 0 differs from
  // it, so the first frame opens the cycle again instead of joining rows that are gone. The
  // diagnostic line above needs the old id and so comes first.
  currentCycleId_ = 0;
  return dropped;
}

RowValues CycleAssembly::anchorToAnchorRow(const RangingPacket& packet) const {
  RowValues row;
  row.cycleId = static_cast<std::int64_t>(packet.cycleId);
  if (packet.peerRanging.peerId) row.did = *packet.peerRanging.peerId;
  row.dida2a = packet.deviceId;
  // The four samples go to columns 1, 2, 7 and 8; the other tof columns stay unset.
  const auto& tofs = packet.peerRanging.tofs;
  row.tof1 = sampleAt(tofs, 0);
  row.tof2 = sampleAt(tofs, 1);
  row.tof7 = sampleAt(tofs, 2);
  row.tof8 = sampleAt(tofs, 3);
  // The block's low nibble is arrsi and its high nibble trssi (the reverse of tag entries).
  row.arrsi = static_cast<std::int64_t>(packet.peerRanging.signal & 0x0F);
  // A signal of 0xA3 gives arrsi 3 and trssi 10.
  row.trssi = static_cast<std::int64_t>((packet.peerRanging.signal >> 4) & 0x0F);
  return row;
}

// `samples` selects one of three modes: an accelerometer frame replaces the device's rows, null (a
// ranging packet) creates only the missing ones, and the other sensors fill in rows that exist.
void CycleAssembly::addPeriodRows(const BasePacket& base, const std::string& device,
                                  const InertialSamples* samples) {
  const std::int64_t cycle = base.cycleId;
  for (int period = 0; period < kPeriodsPerCycle; ++period) {
    const std::string key = periodRowKey(device, period, cycle);
    // Each period takes three consecutive values: period 2 reads indexes 6, 7 and 8.
    const auto first = static_cast<std::size_t>(3 * period);
    if (samples != nullptr && samples->sensor == InertialSensor::Accelerometer) {
      RowValues row;
      row.cycleId = cycle;
      row.periodId = static_cast<std::int64_t>(period);
      row.did = device;
      row.ax = sampleAt(samples->packet.values, first);
      row.ay = sampleAt(samples->packet.values, first + 1);
      row.az = sampleAt(samples->packet.values, first + 2);
      rows_.set(key, row);  // an accelerometer frame starts the device's rows afresh
    } else if (samples == nullptr) {
      // Rows that already exist may hold samples, so they must not be replaced by bare ones.
      if (!rows_.contains(key)) {
        RowValues row;
        row.cycleId = cycle;
        row.periodId = static_cast<std::int64_t>(period);
        row.did = device;
        rows_.set(key, row);
      }
    } else {
      RowValues* row = rows_.find(key);
      // The other sensors never create a row; their samples for a device without rows in this
      // cycle are dropped.
      if (row == nullptr) continue;
      RowValues changes;
      const bool gyroscope = samples->sensor == InertialSensor::Gyroscope;
      auto& cx = gyroscope ? changes.gx : changes.mx;
      auto& cy = gyroscope ? changes.gy : changes.my;
      auto& cz = gyroscope ? changes.gz : changes.mz;
      cx = sampleAt(samples->packet.values, first);
      cy = sampleAt(samples->packet.values, first + 1);
      cz = sampleAt(samples->packet.values, first + 2);
      *row = row->copyWith(changes);
    }
  }
  // After an accelerometer frame of cycle 7, a ranging packet of cycle 7 therefore joins the open
  // cycle, and with the counter still at 0 it fills period 0.
  currentCycleId_ = cycle;
}

void CycleAssembly::addInertial(const InertialPacket& data, InertialSensor sensor) {
  // Only the accelerometer frame opens a cycle; gyroscope and magnetometer frames add to it.
  if (sensor == InertialSensor::Accelerometer && data.cycleId != currentCycleId_) commit();
  const InertialSamples samples{data, sensor};
  addPeriodRows(data, data.deviceId, &samples);
}

void CycleAssembly::writeImpacts(const RangingPacket& packet) {
  // Impacts belong to the cycle before the packet's.
  for (const TagImpact& impact : packet.impacts) {
    // A failed write is reported and passed over, so the remaining impacts and the packet's rows
    // are still processed.
    try {
      impacts_.writeImpact(
          packet.cycleId - 1, impact.tagId,
          "HCO: " + std::to_string(impact.hco) + ", MBY: " + std::to_string(impact.mby));
    } catch (const std::exception& error) {
      diagnostics_.writeLine(std::string("event not written: ") + error.what());
    }
  }
}

void CycleAssembly::addSameCycleRanging(const RangingPacket& packet,
                                        const std::vector<TofTag>& entries) {
  if (packet.peerRanging.peerId) {
    // The counter in the key keeps a peer's rows apart: packets at counters 1 and 2 give two rows
    // for the same peer and cycle.
    rows_.prependIfAbsent(a2aRowKey(*packet.peerRanging.peerId, periodCounter_, packet.cycleId),
                          anchorToAnchorRow(packet));
  }
  const bool listening = listenedAnchors_.contains(packet.deviceId);
  for (const TofTag& entry : entries) {
    writeImpacts(packet);  // once per tag entry
    if (!entry.tagId) continue;
    RowValues* row = rows_.find(periodRowKey(*entry.tagId, periodCounter_, packet.cycleId));
    // No row means the tag has none in this cycle or the counter has run past the last period (16,
    // when periods are 0 to 15). The entry is then skipped, its hearing included.
    if (row == nullptr) continue;
    RowValues changes;
    changes.dida2a = packet.deviceId;
    setTofColumns(changes, entry.tofs);
    changes.arrsi = static_cast<std::int64_t>(entry.arrsi);
    changes.trssi = static_cast<std::int64_t>(entry.trssi);
    *row = row->copyWith(changes);
    if (listening) {
      // The hearing keeps the full list of values, not just the twelve that fit the columns.
      heard_.push_back(AnchorHearing{packet.deviceId, packet.cycleId, *entry.tagId, entry.tofs});
    }
  }
}

void CycleAssembly::addCycleOpeningRanging(const RangingPacket& packet,
                                           const std::vector<TofTag>& entries) {
  commit();
  if (packet.peerRanging.peerId) {
    rows_.set(a2aRowKey(*packet.peerRanging.peerId, 0, packet.cycleId), anchorToAnchorRow(packet));
  }
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const TofTag& entry = entries[index];
    if (!entry.tagId) continue;
    addPeriodRows(packet, *entry.tagId, nullptr);
    // The packet's values fill period 0 unless another anchor's already did.
    RowValues* row = rows_.find(periodRowKey(*entry.tagId, 0, packet.cycleId));
    // A tag listed twice in the packet keeps the values of its first entry.
    if (row == nullptr || hasValue(row->dida2a)) continue;
    RowValues changes;
    changes.dida2a = packet.deviceId;
    setTofColumns(changes, entry.tofs);
    *row = row->copyWith(changes);
  }
}

void CycleAssembly::addRanging(const RangingPacket& packet) {
  // Static, so that the reference below has an empty list to bind to when the packet has no tag
  // lists. Of several lists only the first is read.
  static const std::vector<TofTag> kNoEntries;
  const std::vector<TofTag>& entries =
      packet.tagLists.empty() ? kNoEntries : packet.tagLists.front().tofTags;
  if (packet.cycleId == currentCycleId_) {
    addSameCycleRanging(packet, entries);
  } else {
    addCycleOpeningRanging(packet, entries);
  }
  // Advances after use, in both branches: the opening packet fills period 0 and leaves 1 for the
  // next one.
  periodCounter_ += 1;
  currentCycleId_ = packet.cycleId;
}

}  // namespace velk
