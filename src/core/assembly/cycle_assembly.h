#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/model/committed_cycle.h"
#include "core/model/measurement_row.h"
#include "core/ports/impact_writer.h"
#include "core/protocol/frame_type.h"
#include "core/protocol/packets.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/ordered_map.h"

namespace velk {

// Cycle row assembly: builds the open cycle's rows from the frames as they arrive and hands the
// cycle over when the next one starts. Owns the open rows, the period counter and the open
// cycle's id. Impacts a ranging packet reports belong to the cycle before it, which is already
// stored, so they go straight to the table through `impacts`.
class CycleAssembly {
 public:
  using CommitHandler = std::function<void(const CommittedCycle&)>;

  CycleAssembly(ImpactWriter& impacts, DiagnosticOutput& diagnostics, CommitHandler onCommit);

  void addRanging(const RangingPacket& packet);
  // An accelerometer frame opens a cycle of its own; gyroscope and magnetometer frames add to it.
  void addInertial(const InertialPacket& data, InertialSensor sensor);
  // Hands the open cycle over (empty or not) and starts afresh.
  void commit();
  // Forgets the open cycle without handing it over, when the stream it came from broke off (the
  // port was lost): its rows could never be completed, and the next stream's first frame opens a
  // cycle afresh, as at the start. Writes one diagnostic line when rows were dropped; returns how
  // many.
  std::size_t dropOpenCycle();
  // From now on, records what these anchors hear (the surveyed layout; earlier cycles had none).
  void listenTo(const std::vector<std::string>& anchorIds);
  // Records nothing more until the next listenTo: the layout is being surveyed again, and what
  // the open cycle's anchors heard so far belongs to the layout that is gone.
  void stopListening();

  const OrderedMap<std::string, RowValues>& openRows() const { return rows_; }
  int periodCounter() const { return periodCounter_; }
  std::int64_t currentCycleId() const { return currentCycleId_; }

 private:
  RowValues anchorToAnchorRow(const RangingPacket& packet) const;
  void addCycleOpeningRanging(const RangingPacket& packet, const std::vector<TofTag>& entries);
  void addSameCycleRanging(const RangingPacket& packet, const std::vector<TofTag>& entries);
  // The sixteen period rows of a device: created by a ranging packet or an accelerometer frame,
  // completed by gyroscope and magnetometer frames.
  struct InertialSamples {
    const InertialPacket& packet;
    InertialSensor sensor;
  };
  void addPeriodRows(const BasePacket& base, const std::string& device,
                     const InertialSamples* samples);
  void writeImpacts(const RangingPacket& packet);

  ImpactWriter& impacts_;
  DiagnosticOutput& diagnostics_;
  CommitHandler onCommit_;
  OrderedMap<std::string, RowValues> rows_;
  std::vector<AnchorHearing> heard_;
  std::set<std::string> listenedAnchors_;
  int periodCounter_ = 0;
  std::int64_t currentCycleId_ = 0;
};

}  // namespace velk
