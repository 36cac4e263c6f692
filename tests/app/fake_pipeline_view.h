#pragma once

#include "app/shell/pipeline_host.h"
#include "app/shell/screen_view.h"

namespace velk::test {

// What the screens show, set by the test (or the benchmark); the link and the live output are
// read from the host, when there is one, at once.
struct FakePipelineView final : ScreenView {
  std::vector<AdminRecord> devices() const override {
    ++deviceReads;
    return deviceList;
  }
  std::optional<SurveyedLayout> layout() const override { return located; }
  std::vector<TagPosition> tagPositions() const override { return positions; }
  std::optional<SortedAnchorsResult> pairScores() const override { return scores; }
  PipelineStatus status() const override { return statusFigures; }
  LinkFigures link() const override { return host != nullptr ? host->link() : LinkFigures{}; }
  LiveOutputFigures liveOutput() const override {
    return host != nullptr ? host->liveOutput() : LiveOutputFigures{};
  }

  std::vector<AdminRecord> deviceList;
  std::optional<SurveyedLayout> located;
  std::vector<TagPosition> positions;
  std::optional<SortedAnchorsResult> scores;
  PipelineStatus statusFigures;
  const PipelineHost* host = nullptr;
  // How often the device list was read: once per rebuild of a screen that shows it.
  mutable int deviceReads = 0;
};

}  // namespace velk::test
