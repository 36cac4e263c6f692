/*
 * Wires tag positioning to a real store and cycle assembly, with a recording port in the solver's
 * place. Ranging frames go into the assembly, whose commit callback asks for positions and then
 * stores the rows; tests read the outcome from the port, the recorded events and the store. Call
 * locateAnchors() before feeding frames, because without a layout the callback requests nothing.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assembly/cycle_assembly.h"
#include "core/model/surveyed_layout.h"
#include "core/positioning/tag_positioning.h"
#include "core/runtime/diagnostics.h"
#include "core/solver/solver_channel.h"
#include "core/store/measurement_store.h"
#include "support/packet_builders.h"

namespace velk::testing {

// Records what positioning tells the pipeline.
class RecordingEvents final : public PositioningEvents {
 public:
  void onTooFewAnchors(const std::string& tagId) override { tooFew.push_back(tagId); }
  void onRawPositionAccepted(const std::string& tagId, std::int64_t cycleId) override {
    accepted.emplace_back(tagId, cycleId);
  }
  void onRawPositionStored(const StoredRawPosition& position) override {
    stored.push_back(position);
  }
  void onRawPositionLost(const std::string& tagId) override { lost.push_back(tagId); }

  std::vector<std::string> tooFew;
  std::vector<std::pair<std::string, std::int64_t>> accepted;
  std::vector<StoredRawPosition> stored;
  std::vector<std::string> lost;
};

// Tag positioning fed by a cycle assembly, as the pipeline feeds it once the layout is located;
// the test plays the worker through `port`.
class PositioningTest : public ::testing::Test {
 protected:
  PositioningTest() { solver.connect(&port); }

  // Anchors A1..An at known positions; the ones named in `rejected` could not be placed.
  void locateAnchors(int count, const std::vector<std::string>& rejected = {}) {
    for (int i = 1; i <= count; ++i) {
      const std::string id = "A" + std::to_string(i);
      const bool located = std::find(rejected.begin(), rejected.end(), id) == rejected.end();
      // For i = 2 this is A2 at (2000, 1000) with index 1. A rejected anchor stays in the list
      // with `located` false. Anchors are appended, so a second call would repeat ids.
      layout.anchors.push_back(SurveyedAnchor{id, 1000.0 * i, 500.0 * i, i - 1, located});
    }
    assembly.listenTo(layout.ids());
  }

  // Returns copies in the port's order, so they outlast a later clearing of `port.requests`.
  std::vector<TagPositionRequest> requestsFor(const std::string& tagId) const {
    std::vector<TagPositionRequest> found;
    for (const auto& r : port.tagRequests())
      if (r.tagId == tagId) found.push_back(r);
    return found;
  }

  CapturedDiagnostics diagnostics;
  MeasurementStore store{diagnostics};
  RecordingPort port;
  SolverChannel solver;
  RecordingEvents events;
  // Members are built in declaration order, so the four passed here have to stay declared above.
  TagPositioning positioning{store, diagnostics, solver, events};
  SurveyedLayout layout;
  CycleAssembly assembly{store, diagnostics, [this](const CommittedCycle& cycle) {
                           // The layout is read at commit time, so it may be filled after
                           // construction. An exception from the request would skip the insert
                           // below.
                           if (!layout.anchors.empty()) positioning.requestPositions(cycle, layout);
                           store.insertData(cycle.rows);
                         }};
};

}  // namespace velk::testing
