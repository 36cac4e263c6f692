#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/window_row.h"

namespace velk {

// A tag's window as the table holds it: its rows (cycle, period, xu, yu, id) in id order, and a
// number that changes whenever they do, so that what is derived from them is derived again only
// then.
struct WindowRowsView {
  const std::vector<WindowRow>* rows = nullptr;
  std::uint64_t version = 0;
};

// What the window-fit smoother reads: the rows of a tag's window of ten cycles, which the table
// keeps up to date as rows are inserted and raw positions written. The smoother keeps no rows of
// its own.
class SmoothingWindowSource {
 public:
  // A followed tag, as followTag numbered it: asked for many times per cycle, so not by name.
  using FollowedTag = std::size_t;

  virtual ~SmoothingWindowSource() = default;
  // From now on follows `tagId`'s rows, afresh: whatever was known of them is read again.
  virtual FollowedTag followTag(const std::string& tagId) = 0;
  // Whether the window ending at `lastCycle` is the one last handed out for the tag, unchanged,
  // so that asking for it again changes nothing.
  virtual bool windowKept(FollowedTag tag, std::int64_t lastCycle) = 0;
  // The tag's rows with cycle_id in [lastCycle - 9, lastCycle] within the table's reach. The view
  // stays valid until the next call. Throws when the table cannot be read.
  virtual WindowRowsView windowRowsOf(FollowedTag tag, std::int64_t lastCycle) = 0;
  // A number that stays the same exactly while nothing any window is cut from has changed (no
  // row inserted or taken back, no raw position written, no tag followed afresh, no failed
  // write, the reach where it was), so that a smoothing pass found to change nothing is known to
  // change nothing again until it moves.
  virtual std::uint64_t windowsRevision() = 0;
};

}  // namespace velk
