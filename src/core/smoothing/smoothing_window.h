#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/smoothing/cycle_fit.h"
#include "core/smoothing/slope_lists.h"
#include "core/smoothing/slope_screen.h"
#include "core/store/window_row.h"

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

// One tag's window as last read from the table, kept while it is still what the query would
// return: for one last-solved cycle and one revision of the tag's rows. The revision moves when
// rows are inserted for the tag (or a raw position of it was lost); each raw position the table
// stores is applied to the kept rows as the table's update applied it, so the window follows the
// table without asking again.
class TagWindow {
 public:
  bool validFor(std::int64_t lastCycle) const {
    return read_ && lastCycle_ == lastCycle && readRevision_ == revision_;
  }
  void touch() { ++revision_; }

  // The rows the table returned for `lastCycle` (taken over; `rows` is left with the old ones,
  // for reuse). `nextContent` numbers each new content of any window.
  const SmoothingWindow& take(std::int64_t lastCycle, std::vector<WindowRow>& rows,
                              std::uint64_t& nextContent);
  // A raw position the table now holds: the kept rows take it over when they are current.
  void recordRawPosition(std::int64_t cycle, std::int64_t period, std::int64_t xu, std::int64_t yu,
                         std::uint64_t& nextContent);

  const SmoothingWindow& window() const { return window_; }

  // What the window follows between reads: every row of the tag the table holds from one cycle
  // on, in id order, kept up to date from the rows inserted and the raw positions stored, so
  // that a new window is cut from memory instead of read. Forgotten whenever the table may hold
  // something else (a failed write); the next window is then read again.
  //
  // Whether the rows for a window ending at `lastCycle` are known.
  bool knowsWindow(std::int64_t lastCycle) const;
  // Those rows with an id from `reachFromId` on, in id order, into `out`.
  void cutWindow(std::int64_t lastCycle, std::int64_t reachFromId, std::vector<WindowRow>& out);
  // The table's rows of the tag from cycle `firstCycle` on, as read.
  void know(std::int64_t firstCycle, const std::vector<WindowRow>& rows);
  // A row of the tag about to be inserted (after every row before it).
  void rowInserted(const WindowRow& row);
  void forget();

 private:
  void derive(std::uint64_t& nextContent);

  std::uint64_t revision_ = 0;
  std::uint64_t readRevision_ = 0;
  std::int64_t lastCycle_ = 0;
  bool read_ = false;
  std::vector<WindowRow> rows_;            // the window as the query returned it
  std::optional<std::int64_t> knownFrom_;  // none: nothing known
  std::vector<WindowRow> known_;           // the tag's rows from cycle knownFrom_ on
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
