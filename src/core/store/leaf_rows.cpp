#include "core/store/leaf_rows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "core/store/detail/row_reader.h"
#include "core/store/detail/tof_table.h"

namespace velk {
namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

std::uint16_t bigEndian16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// SQLite's variable-length integer at `at`: nine bytes at most, seven bits a byte but the ninth.
bool readVarint(const Bytes& bytes, std::size_t& at, std::size_t end, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= end) return false;
    const unsigned char byte = bytes[at++];
    if (i == 8) {
      value = value << 8 | byte;
      return true;
    }
    value = value << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return true;
  }
  return true;
}

constexpr unsigned char kTableLeaf = 0x0D;
constexpr unsigned char kTableInterior = 0x05;
constexpr unsigned char kIndexLeaf = 0x0A;
constexpr unsigned char kIndexInterior = 0x02;

// A cell's payload as the page keeps it: its size, how much of it is on the page, and the first
// overflow page of the rest (0 when it is all on the page).
struct Payload {
  std::uint64_t size = 0;
  std::size_t start = 0;  // in the page
  std::size_t local = 0;
  std::uint32_t overflow = 0;
};

// How much of a payload of `size` bytes a page of `usable` bytes keeps, as SQLite decides it.
std::size_t localBytes(std::uint64_t size, std::size_t usable, bool table) {
  const std::uint64_t most = table ? usable - 35 : (usable - 12) * 64 / 255 - 23;
  if (size <= most) return static_cast<std::size_t>(size);
  const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
  const std::uint64_t kept = least + (size - least) % (usable - 4);
  return static_cast<std::size_t>(kept <= most ? kept : least);
}

bool payloadAt(const Bytes& page, std::size_t at, std::size_t usable, bool table, Payload& out) {
  if (!readVarint(page, at, usable, out.size)) return false;
  out.local = localBytes(out.size, usable, table);
  out.start = at;
  if (out.start + out.local > usable) return false;
  if (out.local < out.size) {
    if (out.start + out.local + 4 > usable) return false;
    out.overflow = bigEndian32(page.data() + out.start + out.local);
    if (out.overflow == 0) return false;
  }
  return true;
}

std::uint64_t digestOf(const Bytes& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

// The column values of a record of the measurement table, the row id in the id column; nothing
// when the record is not one (another table's, or bytes that do not decode as the columns take
// them).
std::optional<TofColumnValues> columnsOf(const Bytes& record, std::int64_t rowId) {
  std::size_t at = 0;
  std::uint64_t headerSize = 0;
  if (!readVarint(record, at, record.size(), headerSize) || headerSize > record.size())
    return std::nullopt;
  std::vector<std::uint64_t> types;
  while (at < headerSize) {
    std::uint64_t type = 0;
    if (!readVarint(record, at, static_cast<std::size_t>(headerSize), type)) return std::nullopt;
    types.push_back(type);
  }
  if (types.size() != kTofColumnCount) return std::nullopt;
  const auto& columns = TofDataTable::columns();
  TofColumnValues values;
  std::size_t body = static_cast<std::size_t>(headerSize);
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::uint64_t type = types[i];
    const std::string_view declared = columns[i].sqlType;
    const auto integer = [&](std::size_t bytes) -> bool {
      if (body + bytes > record.size()) return false;
      std::uint64_t raw = 0;
      for (std::size_t b = 0; b < bytes; ++b) raw = raw << 8 | record[body + b];
      if (bytes < 8 && (raw >> (bytes * 8 - 1)) != 0) raw |= ~std::uint64_t{0} << (bytes * 8);
      values[i] = static_cast<std::int64_t>(raw);
      body += bytes;
      return true;
    };
    if (type == 0) {
      values[i] = std::monostate{};
    } else if (type >= 1 && type <= 6) {
      static constexpr std::size_t kWidths[] = {0, 1, 2, 3, 4, 6, 8};
      if (declared == "TEXT" || !integer(kWidths[type])) return std::nullopt;
    } else if (type == 8 || type == 9) {
      if (declared == "TEXT") return std::nullopt;
      values[i] = static_cast<std::int64_t>(type - 8);
    } else if (type == 7) {
      if (declared != "REAL" || body + 8 > record.size()) return std::nullopt;
      std::uint64_t raw = 0;
      for (std::size_t b = 0; b < 8; ++b) raw = raw << 8 | record[body + b];
      double real = 0;
      static_assert(sizeof real == sizeof raw);
      std::memcpy(&real, &raw, sizeof real);
      values[i] = real;
      body += 8;
    } else if (type >= 13 && type % 2 == 1) {
      const std::size_t length = static_cast<std::size_t>((type - 13) / 2);
      if (declared != "TEXT" || body + length > record.size()) return std::nullopt;
      std::string text(record.begin() + static_cast<std::ptrdiff_t>(body),
                       record.begin() + static_cast<std::ptrdiff_t>(body + length));
      // Nothing writes a NUL into the table's texts: such bytes are zeroed or foreign.
      if (text.find('\0') != std::string::npos) return std::nullopt;
      values[i] = std::move(text);
      body += length;
    } else {
      return std::nullopt;  // a blob, or a serial type SQLite keeps for itself
    }
  }
  if (body != record.size() || !isNull(values[0])) return std::nullopt;
  values[0] = rowId;  // the id is the row id, which the record leaves NULL
  return values;
}

// The row a record of the measurement table holds, with the checks every read of a row makes.
std::optional<MeasurementRow> rowOfRecord(const Bytes& record, std::int64_t rowId) {
  const std::optional<TofColumnValues> values = columnsOf(record, rowId);
  if (!values) return std::nullopt;
  try {
    return rowFromColumns(*values);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// Reads a cell's whole payload, following its overflow pages; the pages followed are added to
// `overflowPages` when given. Nothing when a page of the chain cannot be read.
std::optional<Bytes> wholePayload(SessionPages& source, const Bytes& page, const Payload& payload,
                                  std::size_t usable,
                                  std::unordered_set<std::uint32_t>* overflowPages) {
  Bytes bytes(page.begin() + static_cast<std::ptrdiff_t>(payload.start),
              page.begin() + static_cast<std::ptrdiff_t>(payload.start + payload.local));
  std::uint32_t next = payload.overflow;
  std::size_t hops = 0;
  while (bytes.size() < payload.size) {
    if (next == 0 || next > source.pageCount() || ++hops > source.pageCount()) return std::nullopt;
    const std::optional<Bytes> overflow = source.page(next);
    if (!overflow) return std::nullopt;
    if (overflowPages) overflowPages->insert(next);
    const std::size_t take = std::min<std::uint64_t>(
        usable - 4, payload.size - static_cast<std::uint64_t>(bytes.size()));
    bytes.insert(bytes.end(), overflow->begin() + 4,
                 overflow->begin() + 4 + static_cast<std::ptrdiff_t>(take));
    next = bigEndian32(overflow->data());
  }
  return bytes;
}

// A table leaf cell at `offset`: its row id and record.
bool tableLeafCell(SessionPages& source, const Bytes& page, std::size_t offset, std::size_t usable,
                   std::unordered_set<std::uint32_t>* overflowPages, std::int64_t& rowId,
                   Bytes& record) {
  std::uint64_t payloadSize = 0;
  std::size_t at = offset;
  if (!readVarint(page, at, usable, payloadSize)) return false;
  std::uint64_t id = 0;
  if (!readVarint(page, at, usable, id)) return false;
  Payload payload;
  payload.size = payloadSize;
  payload.local = localBytes(payloadSize, usable, /*table=*/true);
  payload.start = at;
  if (payload.start + payload.local > usable) return false;
  if (payload.local < payload.size) {
    if (payload.start + payload.local + 4 > usable) return false;
    payload.overflow = bigEndian32(page.data() + payload.start + payload.local);
  }
  std::optional<Bytes> bytes = wholePayload(source, page, payload, usable, overflowPages);
  if (!bytes) return false;
  rowId = static_cast<std::int64_t>(id);
  record = std::move(*bytes);
  return true;
}

}  // namespace

std::optional<LeafRows> LeafRows::scan(const std::filesystem::path& path) {
  std::optional<SessionPages> source = SessionPages::open(path);
  if (!source) return std::nullopt;
  LeafRows rows(std::move(*source));
  SessionPages& pages = rows.source_;
  const std::uint32_t count = pages.pageCount();
  const std::size_t usable = pages.pageSize() - pages.header().reservedBytes;
  rows.pages_ = count;

  // The freelist, from the newest page 1: its trunk pages and the leaves each names.
  std::unordered_set<std::uint32_t> free;
  if (const std::optional<Bytes> first = pages.page(1)) {
    std::uint32_t trunk = bigEndian32(first->data() + 32);
    while (trunk != 0 && trunk <= count && free.insert(trunk).second) {
      const std::optional<Bytes> bytes = pages.page(trunk);
      if (!bytes) break;
      const std::uint32_t leaves = bigEndian32(bytes->data() + 4);
      for (std::uint32_t i = 0; i < leaves && 8 + 4 * (i + 1) <= usable; ++i) {
        const std::uint32_t leaf = bigEndian32(bytes->data() + 8 + 4 * i);
        if (leaf != 0 && leaf <= count) free.insert(leaf);
      }
      trunk = bigEndian32(bytes->data());
    }
  }
  // The page that holds SQLite's lock bytes is never used.
  const std::uint64_t lockPage = 1073741824ull / pages.pageSize() + 1;

  std::unordered_set<std::uint32_t> overflow;
  std::vector<std::uint32_t> unknown;  // neither a b-tree page nor free: overflow, or damage
  // Pages past the end of the file and the log are missing, however many a damaged header counts.
  const std::uint32_t present = std::min(count, pages.highestPresentPage());
  std::uint32_t damaged = count - present;
  for (std::uint32_t number = 1; number <= present; ++number) {
    if (free.count(number) != 0 || number == lockPage) continue;
    const std::optional<Bytes> page = pages.page(number);
    if (!page) {
      ++damaged;
      continue;
    }
    const std::size_t head = number == 1 ? 100 : 0;
    const unsigned char type = (*page)[head];
    const bool interior = type == kTableInterior || type == kIndexInterior;
    if (type != kTableLeaf && type != kTableInterior && type != kIndexLeaf && !interior) {
      unknown.push_back(number);
      continue;
    }
    const std::size_t cells = bigEndian16(page->data() + head + 3);
    const std::size_t pointers = head + (interior ? 12 : 8);
    if (pointers + 2 * cells > usable) {
      ++damaged;
      continue;
    }
    bool sound = true;
    for (std::size_t cell = 0; cell < cells; ++cell) {
      const std::size_t offset = bigEndian16(page->data() + pointers + 2 * cell);
      if (offset < pointers + 2 * cells || offset >= usable) {
        sound = false;
        continue;
      }
      if (type == kTableInterior) continue;  // a child page and a key: nothing to follow
      if (type == kTableLeaf) {
        std::int64_t rowId = 0;
        Bytes record;
        if (!tableLeafCell(pages, *page, offset, usable, &overflow, rowId, record)) {
          sound = false;
          continue;
        }
        std::size_t at = 0;
        std::uint64_t headerSize = 0;
        std::size_t columns = 0;
        if (readVarint(record, at, record.size(), headerSize)) {
          const std::size_t end = static_cast<std::size_t>(
              std::min<std::uint64_t>(headerSize, static_cast<std::uint64_t>(record.size())));
          for (std::uint64_t type = 0; at < end && readVarint(record, at, end, type);) ++columns;
        }
        if (columns != kTofColumnCount) continue;  // another table's row
        if (!rowOfRecord(record, rowId)) {
          sound = false;
          continue;
        }
        rows.cells_.push_back(
            {rowId, number, static_cast<std::uint16_t>(offset), digestOf(record)});
        continue;
      }
      // An index cell: only its overflow pages matter here.
      Payload payload;
      if (!payloadAt(*page, offset + (type == kIndexInterior ? 4 : 0), usable, false, payload)) {
        sound = false;
        continue;
      }
      if (payload.overflow != 0 && !wholePayload(pages, *page, payload, usable, &overflow))
        sound = false;
    }
    if (!sound) ++damaged;
  }
  for (const std::uint32_t number : unknown) {
    if (overflow.count(number) == 0) ++damaged;
  }
  rows.unreadablePages_ = damaged;

  // One row per id: copies that differ (a stale page) are no row at all.
  std::sort(rows.cells_.begin(), rows.cells_.end(),
            [](const Cell& a, const Cell& b) { return a.rowId < b.rowId; });
  std::vector<Cell> kept;
  kept.reserve(rows.cells_.size());
  for (std::size_t i = 0; i < rows.cells_.size();) {
    std::size_t end = i + 1;
    bool same = true;
    while (end < rows.cells_.size() && rows.cells_[end].rowId == rows.cells_[i].rowId) {
      same = same && rows.cells_[end].digest == rows.cells_[i].digest;
      ++end;
    }
    if (same) kept.push_back(rows.cells_[i]);
    i = end;
  }
  rows.cells_ = std::move(kept);
  return rows;
}

std::optional<MeasurementRow> LeafRows::rowAt(std::size_t index) {
  const Cell& cell = cells_[index];
  if (cachedPage_ != cell.page) {
    std::optional<Bytes> page = source_.page(cell.page);
    if (!page) return std::nullopt;
    cached_ = std::move(*page);
    cachedPage_ = cell.page;
  }
  const std::size_t usable = source_.pageSize() - source_.header().reservedBytes;
  std::int64_t rowId = 0;
  Bytes record;
  if (!tableLeafCell(source_, cached_, cell.offset, usable, nullptr, rowId, record))
    return std::nullopt;
  if (rowId != cell.rowId) return std::nullopt;
  return rowOfRecord(record, rowId);
}

}  // namespace velk
