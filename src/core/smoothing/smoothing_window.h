#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/smoothing/cycle_fit.h"
#include "core/store/measurement_row.h"

namespace velk {

// What a smoothing pass needs of one tag's window of ten cycles.
struct SmoothingWindow {
  std::vector<MeasurementRow> positioned;  // rows with a raw position, in window order
  std::vector<std::int64_t> cycles;  // distinct cycle ids of `positioned`, first appearance order
  std::vector<MeasurementRow> firstOfCycle;  // the first row of each cycle of the whole window
  bool empty = true;                         // the window had no rows at all

  const MeasurementRow* firstRowOfCycle(std::int64_t cycle) const {
    for (const MeasurementRow& row : firstOfCycle)
      if (row.cycleId == cycle) return &row;
    return nullptr;
  }
};

// Keeps each tag's last window so that passes whose inputs did not change skip the query.
// A window is valid for one last-solved cycle and one revision of the tag's rows; the smoother
// bumps a tag's revision whenever it inserts rows for it, and hands over every raw position it
// stores so that the window can follow the table's update.
// The smoothed x and y the passes write themselves take no part in any decision.
class SmoothingWindowCache {
 public:
  void touch(const std::string& did) { ++revisions_[did]; }

  const SmoothingWindow* find(const std::string& did, std::int64_t lastCycle) const {
    auto it = windows_.find(did);
    if (it == windows_.end() || it->second.lastCycle != lastCycle ||
        it->second.revision != revision(did))
      return nullptr;
    return &it->second.window;
  }

  const SmoothingWindow& store(const std::string& did, std::int64_t lastCycle,
                               std::vector<MeasurementRow> rows);

  // A raw position was stored in the table (xu, yu, zu already truncated as the table stores
  // them): the cached window takes it over as the table's UPDATE did, so that it stays exactly
  // what the query would now return without asking again.
  void recordRawPosition(const std::string& did, std::int64_t cycle, std::int64_t period,
                         std::int64_t xu, std::int64_t yu, std::int64_t zu);

 private:
  struct Entry {
    std::int64_t lastCycle = 0;
    std::uint64_t revision = 0;
    std::vector<MeasurementRow> rows;  // the window as the query returned it
    SmoothingWindow window;
  };
  static void derive(Entry& entry);
  std::uint64_t revision(const std::string& did) const {
    auto it = revisions_.find(did);
    return it == revisions_.end() ? 0 : it->second;
  }

  std::unordered_map<std::string, std::uint64_t> revisions_;
  std::unordered_map<std::string, Entry> windows_;
};

// Recent fits of each tag with their inputs. The passes revisit the same window many times per
// cycle and often repeat a fit they made a moment ago (same raw positions, target, start time
// and join); the result is then the same, and when the target's rows were last written with it
// they already hold it.
class FitMemo {
 public:
  struct Inputs {
    std::vector<std::array<std::int64_t, 4>> points;  // cycle, period, xu, yu of each row
    double startTime = 0.0;
    std::vector<double> prevXy;
    std::int64_t target = 0;
    bool operator==(const Inputs&) const = default;
  };

  static Inputs inputsOf(const std::vector<MeasurementRow>& rows, double startTime,
                         const std::vector<double>& prevXy, std::int64_t target);

  // The remembered result for exactly these inputs, or nullptr.
  const std::optional<SmoothedCycle>* find(const std::string& tag, const Inputs& inputs) const;
  void remember(const std::string& tag, const Inputs& inputs, std::optional<SmoothedCycle> result);

  // Whether the target's rows were last written by a fit of exactly these inputs.
  bool wroteLast(const std::string& tag, const Inputs& inputs) const;
  void noteWritten(const std::string& tag, const Inputs& inputs);

 private:
  static constexpr std::size_t kFitsPerTag = 32;
  struct TagFits {
    std::vector<std::pair<Inputs, std::optional<SmoothedCycle>>> recent;  // oldest first
    std::unordered_map<std::int64_t, Inputs> lastWrite;                   // by target cycle
  };
  std::unordered_map<std::string, TagFits> tags_;
};

}  // namespace velk
