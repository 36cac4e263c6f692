#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/model/window_row.h"
#include "core/smoothing/cycle_fit.h"
#include "core/smoothing/slope_lists.h"
#include "core/smoothing/slope_screen.h"

namespace velk {

// The first row of one cycle: its cycle id and period, from which its time follows.
struct CycleStart {
  std::int64_t cycleId = 0;
  std::optional<std::int64_t> periodId;
  bool operator==(const CycleStart&) const = default;
};

// What a smoothing pass needs of one tag's window of ten cycles, derived once each time the
// window's rows change, so that the many visits of a pass only look things up.
struct SmoothingWindow {
  std::vector<WindowRow> positioned;     // rows with a raw position (xu), in window order
  std::vector<RawPoint> points;          // the fit's input: positioned rows with xu, yu, period
  std::vector<WindowPointId> pointIds;   // which raw position each of `points` is
  std::vector<std::int64_t> cycles;      // distinct cycle ids of `positioned`, first appearance
  std::vector<CycleStart> firstOfCycle;  // the first row of each cycle of the window
  std::vector<CycleStart> firstPositionedOfCycle;  // the first positioned row of each cycle
  // Equal for two states of the window exactly when everything above is equal, so that fits can
  // be remembered by it instead of by their rows.
  std::uint64_t content = 0;

  // The first row (or first positioned row) of a cycle, or nullptr.
  const CycleStart* firstRowOf(std::int64_t cycle) const { return find(firstOfCycle, cycle); }
  const CycleStart* firstPositionedRowOf(std::int64_t cycle) const {
    return find(firstPositionedOfCycle, cycle);
  }
  // A row's time on the window's axis, which starts at the cycle of the first positioned row
  // (as periodTime counts it); only for a window with positioned rows.
  double timeOf(const CycleStart& start) const;

 private:
  static const CycleStart* find(const std::vector<CycleStart>& starts, std::int64_t cycle);
};

// What a smoother derives from one tag's window rows (the store keeps the rows, see
// SmoothingWindowSource): derived again only when the rows changed, so that the many visits of a
// pass between two changes only look things up.
class DerivedWindow {
 public:
  // The window of `rows`, whose content the source numbers `version`. `nextContent` numbers each
  // new content of any window; a derivation equal to the previous one keeps its number.
  const SmoothingWindow& derive(const std::vector<WindowRow>& rows, std::uint64_t version,
                                std::uint64_t& nextContent);
  const SmoothingWindow& window() const { return window_; }

 private:
  std::optional<std::uint64_t> version_;
  SmoothingWindow window_;
  SmoothingWindow scratch_;  // the previous derivation, reused
};

// The inputs of one fit, by identity: the window's content, the start time and the join onto the
// cycle before. Equal keys give the same fit.
struct FitKey {
  std::uint64_t content = 0;
  double startTime = 0.0;
  bool joined = false;  // whether prevX, prevY hold the previous cycle's last x, y
  double prevX = 0.0;
  double prevY = 0.0;
  // Plain == on the doubles: a NaN never matches, so such a fit is never taken as known.
  bool operator==(const FitKey&) const = default;
};

// Recent fits of one tag with their inputs. The passes revisit the same window many times per
// cycle and often repeat a fit they made a moment ago; the result is then the same, and when the
// target's rows were last written with it they already hold it.
class FitMemo {
 public:
  // The remembered result for exactly these inputs, or nullptr.
  const std::optional<SmoothedCycle>* find(const FitKey& key) const;
  // Keeps a result (forgetting the oldest when full); the reference stays valid until the next
  // remember.
  const std::optional<SmoothedCycle>& remember(const FitKey& key,
                                               std::optional<SmoothedCycle> result);

  // Whether the target's rows were last written by a fit of exactly these inputs.
  bool wroteLast(std::int64_t target, const FitKey& key) const;
  void noteWritten(std::int64_t target, const FitKey& key);

 private:
  static constexpr std::size_t kFitsKept = 32;
  static constexpr std::size_t kWritesKept = 64;
  struct WrittenFit {
    bool used = false;
    std::int64_t target = 0;
    FitKey key;
  };
  static std::size_t slotOf(std::int64_t target);

  std::array<std::pair<FitKey, std::optional<SmoothedCycle>>, kFitsKept> recent_{};
  std::size_t kept_ = 0;  // entries of recent_ in use
  std::size_t next_ = 0;  // where the next one goes (the oldest, once full)
  std::array<WrittenFit, kWritesKept> lastWrite_{};  // by target cycle, modulo their number
};

}  // namespace velk
