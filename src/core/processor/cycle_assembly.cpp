/*
 * Assembles the table rows of the open cycle in cycleRows, merging ranging and inertial packets
 * under keys made of device, period and cycle. A ranging packet with a new cycle id first has the
 * previous cycle saved and cleared, then makes template rows and fills period 0; later packets of
 * that cycle fill the row at periodCounter. Inertial frames spread their samples over the same
 * per-period rows. Once the anchors are located, same-cycle packets also record what the sending
 * anchor heard of the tags, which saveDataAndResetRows later turns into solver requests.
 */
#include <algorithm>
#include <exception>
#include <string>

#include "core/processor/row_keys.h"
#include "core/processor/tlv_processor.h"
#include "core/smoothing/period_time.h"

namespace velk {
namespace {

constexpr std::size_t kTofColumns = 12;

// tof1..tof12 from a tag entry's values; values beyond the twelfth are dropped.
void setTofColumns(TofDataTableCompanion& row, const std::vector<int>& values) {
  Field<std::int64_t>* columns[kTofColumns] = {&row.tof1, &row.tof2,  &row.tof3,  &row.tof4,
                                               &row.tof5, &row.tof6,  &row.tof7,  &row.tof8,
                                               &row.tof9, &row.tof10, &row.tof11, &row.tof12};
  // Columns without a value stay absent: four values set tof1 to tof4 and leave tof5 to tof12
  // untouched.
  for (std::size_t k = 0; k < kTofColumns && k < values.size(); ++k) {
    *columns[k] = static_cast<std::int64_t>(values[k]);
  }
}

// The sample at `index`, or absent when the frame carried fewer samples.
Field<std::int64_t> sampleAt(const std::vector<int>& samples, std::size_t index) {
  if (index < samples.size()) return Value<std::int64_t>(samples[index]);
  return std::nullopt;
}

bool hasValue(const Field<std::string>& field) {
  return field.has_value() && field->has_value();
}

}  // namespace

TofDataTableCompanion TLVProcessor::createTofTableCompanion(const ProtocolTOF& packet) const {
  TofDataTableCompanion row;
  row.cycleId = static_cast<std::int64_t>(packet.cycleId);
  if (packet.a2a.peerId) row.did = *packet.a2a.peerId;
  row.dida2a = packet.deviceId;
  const auto& tofs = packet.a2a.tofs;
  row.tof1 = sampleAt(tofs, 0);
  row.tof2 = sampleAt(tofs, 1);
  row.tof7 = sampleAt(tofs, 2);
  row.tof8 = sampleAt(tofs, 3);
  // The block's low nibble is arrsi and its high nibble trssi (the reverse of tag entries).
  row.arrsi = static_cast<std::int64_t>(packet.a2a.signal & 0x0F);
  // For a signal of 0x5A, arrsi becomes 10 and trssi 5.
  row.trssi = static_cast<std::int64_t>((packet.a2a.signal >> 4) & 0x0F);
  return row;
}

// The caller must have checked peerId, which is dereferenced here without a test. The row goes
// under period 0, the period of the packet that opens a cycle.
void TLVProcessor::createA2AData(const ProtocolTOF& packet) {
  cycleRows.set(a2aRowKey(*packet.a2a.peerId, 0, packet.cycleId), createTofTableCompanion(packet));
}

void TLVProcessor::createTofData(const std::string& key, const ProtocolTOF& packet,
                                 const std::vector<TofTag>& tags, std::size_t index) {
  TofDataTableCompanion* row = cycleRows.find(key);
  if (row == nullptr || index >= tags.size()) return;
  TofDataTableCompanion changes;
  changes.dida2a = packet.deviceId;
  setTofColumns(changes, tags[index].tofs);
  *row = row->copyWith(changes);
}

// Makes or extends one row per period for a single device. A ranging packet creates only the
// missing rows, a type 5 frame replaces them, and types 6 and 7 merge into existing ones. Without
// a tag id, the packet's own device id keys the rows.
void TLVProcessor::createRTemplate(AnyPacket packet, const TofTag* tofTag,
                                   std::optional<int> type) {
  const BasePacket& base = std::visit([](auto* p) -> const BasePacket& { return *p; }, packet);
  const std::string& d = (tofTag != nullptr && tofTag->tagId) ? *tofTag->tagId : base.deviceId;
  const std::int64_t c = base.cycleId;
  const auto* imu =
      std::holds_alternative<const IMUData*>(packet) ? std::get<const IMUData*>(packet) : nullptr;

  for (int g = 0; g < kPeriodsPerCycle; ++g) {
    const std::string key = periodRowKey(d, g, c);
    // Samples lie as x, y, z triples, one per period: period 2 reads samples 6, 7 and 8.
    const auto first = static_cast<std::size_t>(3 * g);
    if (imu != nullptr && type == 5) {
      TofDataTableCompanion row;
      row.cycleId = c;
      row.periodId = static_cast<std::int64_t>(g);
      row.did = d;
      row.ax = sampleAt(imu->values, first);
      row.ay = sampleAt(imu->values, first + 1);
      row.az = sampleAt(imu->values, first + 2);
      cycleRows.set(key, row);  // an accelerometer frame starts the device's rows afresh
    } else if (imu == nullptr) {
      // Existing rows may already hold accelerometer samples or an earlier entry's ranges, so they
      // are left as they are.
      if (!cycleRows.contains(key)) {
        TofDataTableCompanion row;
        row.cycleId = c;
        row.periodId = static_cast<std::int64_t>(g);
        row.did = d;
        cycleRows.set(key, row);
      }
    } else if (type == 6 || type == 7) {
      TofDataTableCompanion* row = cycleRows.find(key);
      if (row == nullptr) continue;
      TofDataTableCompanion changes;
      auto& cx = type == 6 ? changes.gx : changes.mx;
      auto& cy = type == 6 ? changes.gy : changes.my;
      auto& cz = type == 6 ? changes.gz : changes.mz;
      cx = sampleAt(imu->values, first);
      cy = sampleAt(imu->values, first + 1);
      cz = sampleAt(imu->values, first + 2);
      *row = row->copyWith(changes);
    }
  }
  // Lets a ranging packet join a cycle that an inertial frame opened, through the same-cycle
  // branch of processTOF and without another save.
  currentCycleId = c;
}

void TLVProcessor::processTOF(const ProtocolTOF& packet) {
  // The gap since the tag's last accepted position: packet cycle 108 against track cycle 105 gives
  // 3.
  for (auto& [tagId, track] : tagTracks) track.tof_miss = packet.cycleId - track.cycleID;

  static const std::vector<TofTag> kNoEntries;
  const std::vector<TofTag>& entries =
      packet.tagLists.empty() ? kNoEntries : packet.tagLists.front().tofTags;

  if (packet.cycleId == currentCycleId) {
    if (packet.a2a.peerId) {
      cycleRows.prependIfAbsent(a2aRowKey(*packet.a2a.peerId, periodCounter, packet.cycleId),
                                createTofTableCompanion(packet));
    }
    for (const TofTag& entry : entries) {
      // Impacts belong to the cycle before the packet's; written once per tag entry.
      for (const TagImpact& impact : packet.impacts) {
        try {
          database.updateEvents(
              packet.cycleId - 1, impact.tagId,
              "HCO: " + std::to_string(impact.hco) + ", MBY: " + std::to_string(impact.mby));
        } catch (const std::exception& error) {
          diagnostics_.writeLine(std::string("event not written: ") + error.what());
        }
      }
      if (!entry.tagId) continue;
      TofDataTableCompanion* row =
          cycleRows.find(periodRowKey(*entry.tagId, periodCounter, packet.cycleId));
      // Tag rows come from createRTemplate; a tag without one, or a period beyond
      // kPeriodsPerCycle, is passed over, along with its anchor record below.
      if (row == nullptr) continue;
      TofDataTableCompanion changes;
      changes.dida2a = packet.deviceId;
      setTofColumns(changes, entry.tofs);
      changes.arrsi = static_cast<std::int64_t>(entry.arrsi);
      changes.trssi = static_cast<std::int64_t>(entry.trssi);
      *row = row->copyWith(changes);

      if (!anchorInfos.empty() && anchorsLocated) {
        auto anchor =
            std::find_if(anchorInfos.begin(), anchorInfos.end(),
                         [&](const AnchorInfo& info) { return info.did == packet.deviceId; });
        if (anchor != anchorInfos.end()) {
          const bool rejected = std::find(rejectedAnchorIds.begin(), rejectedAnchorIds.end(),
                                          anchor->did) != rejectedAnchorIds.end();
          // A rejected anchor stays unheard, so saveDataAndResetRows leaves it out of the
          // requests, though its cycle id still counts there.
          if (!rejected) anchor->heardThisCycle = true;
          anchor->cycleId = packet.cycleId;
          anchor->tagInfos.push_back(TagInfo{*entry.tagId, entry.tofs});
          if (std::find(seenTagIds.begin(), seenTagIds.end(), *entry.tagId) == seenTagIds.end()) {
            seenTagIds.push_back(*entry.tagId);
          }
        }
      }
    }
  } else {
    // Must come before any new row is set: it clears cycleRows and restarts periodCounter at 0.
    saveDataAndResetRows();
    if (packet.a2a.peerId) createA2AData(packet);
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const TofTag& entry = entries[index];
      if (!entry.tagId) continue;
      createRTemplate(&packet, &entry, std::nullopt);
      const std::string key = periodRowKey(*entry.tagId, 0, packet.cycleId);
      const TofDataTableCompanion* row = cycleRows.find(key);
      // A filled dida2a marks the row as taken, so a second entry for the same tag does not
      // replace the first one's values.
      if (row != nullptr && !hasValue(row->dida2a)) createTofData(key, packet, entries, index);
    }
  }
  // The opening packet used period 0, so the next one fills period 1. When an inertial frame
  // opened the cycle, the first ranging packet fills period 0.
  periodCounter += 1;
  currentCycleId = packet.cycleId;
}

}  // namespace velk
