#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/model/window_row.h"

namespace velk {

// The smoothing's windows, kept by the store beside the table: for each followed tag, the rows a
// window query would return, kept while they are still what it would return, and every row of
// the tag from some cycle on, kept up to date from the store's own writes (rows inserted, raw
// positions written), so that a new window is cut from memory instead of read. Whatever may no
// longer match the table (a failed write, a cycle leaving the reach) is read again.
class WindowCache {
 public:
  // Reads the table's rows of `tagId` with cycle_id from `firstCycle` on, within reach, in id
  // order, into `out`. May throw.
  using ReadFrom = std::function<void(std::int64_t firstCycle, const std::string& tagId,
                                      std::vector<WindowRow>& out)>;
  // What the store says of itself when a window is asked for.
  struct TableState {
    std::int64_t reachFromId = 1;  // the first row id reads by cycle reach
    std::uint64_t failures = 0;    // issued statements that failed so far
  };

  // Follows `tagId` afresh; the number to ask for its windows by.
  std::size_t followTag(const std::string& tagId);
  bool windowKept(std::size_t tag, std::int64_t lastCycle, TableState table) const;
  // The rows of the tag's window ending at `lastCycle`, read through `read` only when not known.
  // The returned rows stay valid until the next call. Throws what `read` throws.
  const std::vector<WindowRow>& windowRows(std::size_t tag, std::int64_t lastCycle,
                                           TableState table, const ReadFrom& read,
                                           std::uint64_t& version);

  // The store's writes, as they land.
  void rowsInserted(const std::vector<RowValues>& rows, const std::vector<std::int64_t>& ids);
  void rowsNotStored();
  // xu, yu as the table now holds them for every row of that cycle and period of the tag.
  void rawPositionStored(const std::string& tagId, std::int64_t cycle, std::int64_t period,
                         std::int64_t xu, std::int64_t yu);
  void rawPositionLost(const std::string& tagId);

  // Changes whenever one of the writes above lands, a tag is followed afresh, or the table's
  // reach or failures move (see SmoothingWindowSource::windowsRevision).
  std::uint64_t revision(TableState table);

 private:
  // One followed tag.
  struct Followed {
    std::string tagId;
    // The window as last handed out, valid for one last cycle and one revision of the tag's rows.
    std::uint64_t revision = 0;
    std::uint64_t readRevision = 0;
    std::int64_t lastCycle = 0;
    bool read = false;
    std::vector<WindowRow> rows;
    std::uint64_t version = 0;  // numbers each content of `rows`
    // Every row of the tag from cycle knownFrom on, in id order; none known: nothing.
    std::optional<std::int64_t> knownFrom;
    std::vector<WindowRow> known;

    bool validFor(std::int64_t last) const {
      return read && lastCycle == last && readRevision == revision;
    }
    void forget() {
      knownFrom.reset();
      known.clear();
    }
  };

  Followed* find(const std::string& tagId);
  void cutWindow(Followed& tag, std::int64_t lastCycle, std::int64_t reachFromId);

  std::deque<Followed> followed_;                         // by the number followTag gave
  std::unordered_map<std::string, std::size_t> numbers_;  // of each followed tag
  std::optional<std::int64_t> reachSeen_;                 // the reach when the windows last knew
  std::uint64_t failuresSeen_ = 0;                        // and the failed writes
  std::uint64_t nextVersion_ = 0;
  std::uint64_t changes_ = 0;       // the writes that landed (and tags followed)
  TableState revisedFor_;           // the table as revision() last saw it
  std::vector<WindowRow> scratch_;  // reused by every cut
};

}  // namespace velk
