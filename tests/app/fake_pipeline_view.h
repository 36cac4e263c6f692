#pragma once

#include "core/pipeline/pipeline_view.h"

namespace velk::test {

// What the screens show, set by the test (or the benchmark).
struct FakePipelineView final : PipelineView {
  std::vector<AdminRecord> devices() const override {
    ++deviceReads;
    return deviceList;
  }
  std::optional<SurveyedLayout> layout() const override { return located; }
  std::vector<TagPosition> tagPositions() const override { return positions; }
  std::optional<SortedAnchorsResult> pairScores() const override { return scores; }
  PipelineStatus status() const override { return statusFigures; }

  std::vector<AdminRecord> deviceList;
  std::optional<SurveyedLayout> located;
  std::vector<TagPosition> positions;
  std::optional<SortedAnchorsResult> scores;
  PipelineStatus statusFigures;
  // How often the device list was read: once per rebuild of a screen that shows it.
  mutable int deviceReads = 0;
};

}  // namespace velk::test
