#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/store/session_pages.h"

namespace velk {

// The rows of the measurement table found in its leaf pages, read byte for byte (see
// SessionPages) without the b-tree above them: what a salvage still reads when the table's
// interior pages are lost. Every page the session counts is looked at once: a table leaf page
// (type 0x0D) whose cells decode as records of the table's 42 columns, with the types its
// columns take, holds its rows; pages on the freelist are left out, since a freed page keeps
// rows that are no longer the table's. A row found on two pages with different bytes is taken
// from neither. Memory holds the rows' ids and places, not the rows.
class LeafRows {
 public:
  // Nothing when `path` is not an SQLite file.
  static std::optional<LeafRows> scan(const std::filesystem::path& path);

  // The ids found, ascending.
  std::size_t size() const { return cells_.size(); }
  std::int64_t idAt(std::size_t index) const { return cells_[index].rowId; }
  // The row at `index`, decoded again from its page; nothing when the page no longer reads.
  std::optional<MeasurementRow> rowAt(std::size_t index);

  // The pages the session counts, and those that are neither a sound b-tree page, an overflow
  // page of one, nor on the freelist: zeroed, overwritten, missing from a file cut short.
  std::uint32_t pages() const { return pages_; }
  std::uint32_t unreadablePages() const { return unreadablePages_; }

 private:
  struct Cell {
    std::int64_t rowId = 0;
    std::uint32_t page = 0;
    std::uint16_t offset = 0;  // of the cell in its page
    std::uint64_t digest = 0;  // of the record's bytes, to tell copies apart
  };

  explicit LeafRows(SessionPages pages) : source_(std::move(pages)) {}

  SessionPages source_;
  std::vector<Cell> cells_;
  std::uint32_t pages_ = 0;
  std::uint32_t unreadablePages_ = 0;
  std::uint32_t cachedPage_ = 0;
  std::vector<unsigned char> cached_;
};

}  // namespace velk
