#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/output_sink.h"

namespace velk {

// How one tag is doing, read at one moment of the session clock.
struct TagFigures {
  std::string id;
  // The latest raw position, in the survey's frame (millimetres); none before the first.
  std::optional<double> x;
  std::optional<double> y;
  std::optional<std::int64_t> lastHeardMicros;  // a position or a record, whichever came last
  // Raw positions per second over the last kRateWindowMicros (or since its first, if later).
  double positionsPerSecond = 0.0;
  // What its slots allow: its positions per cycle (the most seen in one cycle of the window)
  // times the cycles per second of the stream; none until two cycles were seen.
  std::optional<double> allowedPerSecond;
  int anchorsUsed = 0;  // in its latest position
  std::optional<int> batteryPercent;
  // How well the ranges agreed on its latest position (root mean square, millimetres).
  std::optional<double> residualMm;
};

// How one anchor is doing.
struct AnchorFigures {
  std::string id;
  std::optional<std::int64_t> lastHeardMicros;  // a record, or a range used in a position
  double rangesPerSecond = 0.0;  // its ranges that went into positions, over the window
  std::optional<int> batteryPercent;
};

struct DevicesSnapshot {
  std::vector<TagFigures> tags;        // in the order first heard
  std::vector<AnchorFigures> anchors;  // in the order first heard
};

// The figures of the devices panel, gathered from what the pipeline produces: raw positions (the
// anchors that solved them), and the devices' records (battery). Fed as an output sink on the
// pipeline's thread; read as a value from any thread.
class DevicesModel final : public OutputSink {
 public:
  // Rates are counted over this window.
  static constexpr std::int64_t kRateWindowMicros = 5'000'000;

  void onRawPosition(const RawPositionEvent& event) override;
  void onDeviceRecord(const DeviceRecordEvent& event) override;
  // A new survey: positions in the old frame are no longer where the tags are.
  void onLayoutCleared(const LayoutClearedEvent& event) override;

  // The figures at `nowMicros` (session time).
  DevicesSnapshot snapshot(std::int64_t nowMicros) const;
  // Forgets everything ("survey again" keeps the devices but not their positions).
  void clearPositions();

 private:
  struct Heard {
    std::int64_t timeMicros = 0;
    std::int64_t cycleId = 0;
    int periodId = 0;
  };
  struct Tag {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::int64_t> lastHeard;
    std::deque<Heard> positions;
    std::optional<std::int64_t> firstPosition;  // since positions were last cleared
    int anchorsUsed = 0;
    std::optional<int> battery;
    std::optional<double> residual;
  };
  struct Anchor {
    std::optional<std::int64_t> lastHeard;
    std::deque<std::int64_t> ranges;
    std::optional<std::int64_t> firstRange;
    std::optional<int> battery;
  };
  Tag& tag(const std::string& id);
  Anchor& anchor(const std::string& id);
  static void heard(std::optional<std::int64_t>& last, std::int64_t time);

  mutable std::mutex mutex_;
  std::map<std::string, Tag> tags_;
  std::map<std::string, Anchor> anchors_;
  std::vector<std::string> tagOrder_;
  std::vector<std::string> anchorOrder_;
  std::deque<Heard> cycles_;  // every position in the window: its time, cycle and period
};

// The battery as a percentage of the raw value's full scale (0 to 255), as the live output says.
int batteryPercentOf(int vBat);

}  // namespace velk
