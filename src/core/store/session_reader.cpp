#include "core/store/session_reader.h"

#include <sqlite3.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "core/store/detail/alert_event_table.h"
#include "core/store/detail/row_decoders.h"
#include "core/store/detail/tof_table.h"
#include "core/store/detail/zone_event_table.h"
#include "core/store/session_file.h"
#include "core/store/session_pages.h"

namespace velk {
namespace {

// The indexes beside the table; each holds every row's id, so either tells how many rows the
// table had when its own pages are intact.
constexpr const char* kIndexes[] = {"tof_data_table_did_cycle_period", "tof_data_table_did_dida2a"};

// Every column of the rows after an id, ascending, at most a number of them.
std::string selectRowsAfterStatement() {
  std::string select = selectAllRowsStatement();
  const std::string order = " ORDER BY \"id\";";
  select.erase(select.size() - order.size());
  return select + " WHERE \"id\" > ?1 ORDER BY \"id\" LIMIT ?2;";
}

// Every column of the rows with ids in [?1, ?2], ascending.
std::string selectRowsBetweenStatement() {
  std::string select = selectAllRowsStatement();
  const std::string order = " ORDER BY \"id\";";
  select.erase(select.size() - order.size());
  return select + " WHERE \"id\" BETWEEN ?1 AND ?2 ORDER BY \"id\";";
}

// SQLite reads the part of a page that a file cut short no longer holds as zeros, without an
// error: a row there decodes with text of NUL bytes, which nothing ever writes. Such a row is
// damage, not data.
void refuseZeroFilled(const SqliteStatement& row) {
  for (int column = 0; column < row.columnCount(); ++column) {
    const SqlValue value = row.column(column);
    const auto* text = std::get_if<std::string>(&value);
    if (text != nullptr && text->find('\0') != std::string::npos)
      throw DatabaseError("a row lies on a page the file holds only in part", SQLITE_CORRUPT);
  }
}

// A table row whose cell runs past the end of a file cut inside a page: SQLite reads the missing
// bytes as zeros, so its last columns may decode as numbers nobody wrote (a text column of NUL
// bytes is caught above; an integer is not). Found from the cut page's own cell pointers.
std::unordered_set<std::int64_t> rowsCutShort(const std::filesystem::path& path) {
  std::unordered_set<std::int64_t> cut;
  std::optional<SessionPages> pages = SessionPages::open(path);
  if (!pages || pages->pageSize() == 0) return cut;
  const std::uint32_t pageSize = pages->pageSize();
  const std::uintmax_t present = pages->fileBytes() % pageSize;
  if (present == 0) return cut;
  const auto number = static_cast<std::uint32_t>(pages->fileBytes() / pageSize + 1);
  if (pages->page(number)) return cut;  // the log holds it whole: SQLite reads that one
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(present));
  file.seekg(static_cast<std::streamoff>(pages->fileBytes() - present));
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(present)))
    return cut;
  const std::size_t header = number == 1 ? 100 : 0;
  if (bytes.size() < header + 8 || bytes[header] != 0x0D) return cut;  // a table leaf
  const auto be16 = [&](std::size_t at) {
    return static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]);
  };
  // A varint at `at`; nothing when it runs past what the file holds.
  const auto varint = [&](std::size_t& at) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
      if (at >= bytes.size()) return std::nullopt;
      const unsigned char byte = bytes[at++];
      if (i == 8) return (value << 8) | byte;
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) return value;
    }
    return value;
  };
  const std::size_t usable = pageSize - pages->header().reservedBytes;
  const std::size_t cells = be16(header + 3);
  for (std::size_t i = 0; i < cells; ++i) {
    const std::size_t pointer = header + 8 + 2 * i;
    if (pointer + 2 > bytes.size()) break;
    std::size_t at = be16(pointer);
    const std::optional<std::uint64_t> payload = varint(at);
    const std::optional<std::uint64_t> rowid = varint(at);
    if (!payload || !rowid) continue;  // its id is gone too: SQLite finds no such row
    if (*payload > usable - 35 || at + *payload > bytes.size())
      cut.insert(static_cast<std::int64_t>(*rowid));
  }
  return cut;
}

std::optional<std::int64_t> numberOf(const SqlValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  return std::nullopt;
}

}  // namespace

SessionReader::SessionReader(const std::filesystem::path& path, bool forSalvage,
                             SessionReadLocking locking)
    : path_(path) {
  // Taken before the file is read, so that a write after it shows.
  const std::optional<FileStamp> stamp = stampOf(path);
  if (openSessionForReading(connection_, path, forSalvage, locking) ==
      SessionReadLocking::Unlocked) {
    unlockedStamp_ = stamp.value_or(FileStamp{});
  }
}

std::optional<SessionReader::FileStamp> SessionReader::stampOf(const std::filesystem::path& path) {
  std::error_code ec;
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  stamp.written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return stamp;
}

bool SessionReader::snapshotHeld() const {
  if (!unlockedStamp_) return true;
  std::error_code ec;
  // A writer that started meanwhile makes the WAL; its first checkpoint writes the file.
  const bool walAppeared = std::filesystem::exists(path_.string() + "-wal", ec);
  return !walAppeared && stampOf(path_) == unlockedStamp_;
}

SessionReader::~SessionReader() {
  if (inSnapshot_) {
    try {
      connection_.execute("COMMIT;");
    } catch (const DatabaseError&) {
      // Only a read ends here; closing the connection releases it either way.
    }
  }
}

void SessionReader::rethrow(const DatabaseError& error) const {
  if (isDamageCode(error.code())) throw damagedError(path_, error.code());
  throw error;
}

void SessionReader::beginSnapshot() {
  if (inSnapshot_) return;
  // A read transaction: the count and every batch see the same table, however long the export
  // takes and whatever the writer commits meanwhile.
  connection_.execute("BEGIN;");
  inSnapshot_ = true;
}

std::int64_t SessionReader::rowCount() {
  try {
    beginSnapshot();
    SqliteStatement count(connection_.handle(), "SELECT count(*) FROM \"tof_data_table\";");
    count.step();
    return numberOf(count.column(0)).value_or(0);
  } catch (const DatabaseError& error) {
    rethrow(error);
  }
}

void SessionReader::forEachRowBatch(std::size_t batchSize, const RowBatchHandler& handle) {
  try {
    beginSnapshot();
    SqliteStatement query(connection_.handle(), selectAllRowsStatement());
    forEachRowBatchOf(query, batchSize, handle);
  } catch (const DatabaseError& error) {
    rethrow(error);
  }
}

std::vector<SessionRun> SessionReader::runs() {
  try {
    beginSnapshot();
    return readRuns(connection_);
  } catch (const DatabaseError& error) {
    rethrow(error);
  }
}

std::vector<AxisCycle> SessionReader::timeAxis() {
  try {
    beginSnapshot();
    return readTimeAxis(connection_);
  } catch (const DatabaseError& error) {
    rethrow(error);
  }
}

std::vector<StoredZoneEvent> SessionReader::zoneEvents() {
  try {
    beginSnapshot();
    return readZoneEvents(connection_);
  } catch (const DatabaseError& error) {
    rethrow(error);
  }
}

std::vector<StoredAlertEvent> SessionReader::alertEvents() {
  try {
    beginSnapshot();
    return readAlertEvents(connection_);
  } catch (const DatabaseError& error) {
    rethrow(error);
  }
}

std::int64_t SessionReader::deviceCount() {
  try {
    beginSnapshot();
    SqliteStatement count(connection_.handle(),
                          "SELECT count(DISTINCT \"did\") FROM \"tof_data_table\";");
    count.step();
    return numberOf(count.column(0)).value_or(0);
  } catch (const DatabaseError& error) {
    rethrow(error);
  }
}

void SessionReader::forEachRowBatchIn(const std::vector<IdRange>& ranges, std::size_t batchSize,
                                      const RowBatchHandler& handle) {
  try {
    beginSnapshot();
    SqliteStatement query(connection_.handle(), selectRowsBetweenStatement());
    bool go = true;
    for (const IdRange& range : ranges) {
      StatementUse use(query);
      query.bind(1, range.first);
      query.bind(2, range.last);
      forEachRowBatchOf(query, batchSize, [&](const std::vector<MeasurementRow>& rows) {
        go = handle(rows);
        return go;
      });
      if (!go) return;
    }
  } catch (const DatabaseError& error) {
    rethrow(error);
  }
}

std::vector<std::string> SessionReader::integrityProblems(bool quick, int limit) {
  std::vector<std::string> problems;
  try {
    beginSnapshot();
    SqliteStatement check(connection_.handle(), std::string("PRAGMA ") +
                                                    (quick ? "quick_check" : "integrity_check") +
                                                    "(" + std::to_string(limit) + ");");
    while (check.step()) {
      const SqlValue value = check.column(0);
      const auto* text = std::get_if<std::string>(&value);
      if (text == nullptr || *text == "ok") continue;
      // One result may hold several lines, headed by the database's name.
      std::istringstream lines(*text);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.rfind("*** in database", 0) != 0) problems.push_back(line);
      }
    }
  } catch (const DatabaseError& error) {
    if (!isDamageCode(error.code())) throw;
    problems.push_back(damageWords(path_, error.code()));
  }
  return problems;
}

SalvageTally SessionReader::forEachReadableRowBatch(std::size_t batchSize,
                                                    const RowBatchHandler& handle) {
  beginSnapshot();
  const std::unordered_set<std::int64_t> cutShort = rowsCutShort(path_);
  const auto refuseCutShort = [&](const SqliteStatement& row) {
    const std::optional<std::int64_t> id = numberOf(row.column(0));
    if (id && cutShort.contains(*id))
      throw DatabaseError("a row lies on a page the file holds only in part", SQLITE_CORRUPT);
  };
  SqliteStatement rows(connection_.handle(), selectRowsAfterStatement());
  SqliteStatement firstAfter(connection_.handle(),
                             "SELECT \"id\" FROM \"tof_data_table\" WHERE \"id\" > ?1 "
                             "ORDER BY \"id\" LIMIT 1;");
  const std::size_t batchRows = batchSize == 0 ? 1 : batchSize;

  // Whether the first row after `id` can be read whole (or there is none).
  auto readableAfter = [&](std::int64_t id) {
    StatementUse use(rows);
    try {
      rows.bind(1, id);
      rows.bind(2, std::int64_t{1});
      if (rows.step()) {
        refuseZeroFilled(rows);
        refuseCutShort(rows);
        (void)rowOf(rows);
      }
      return true;
    } catch (const DatabaseError&) {
      return false;
    }
  };

  SalvageTally tally;
  std::int64_t gapRows = 0;  // ids skipped over damaged pages
  bool tailLost = false;
  std::int64_t last = 0;  // the highest id read or skipped; ids start at 1
  std::vector<MeasurementRow> batch;
  batch.reserve(batchRows);
  bool stopped = false;
  while (!stopped) {
    bool damaged = false;
    bool full = false;
    {
      StatementUse use(rows);
      rows.bind(1, last);
      rows.bind(2, static_cast<std::int64_t>(batchRows));
      try {
        while (rows.step()) {
          const std::int64_t id = numberOf(rows.column(0)).value_or(last + 1);
          refuseZeroFilled(rows);
          refuseCutShort(rows);
          MeasurementRow row = rowOf(rows);
          last = id;
          batch.push_back(std::move(row));
        }
      } catch (const DatabaseError& error) {
        if (!isDamageCode(error.code()) && (error.code() & 0xFF) != SQLITE_MISMATCH) throw;
        damaged = true;
      }
      full = batch.size() == batchRows;
    }
    if (!batch.empty()) {
      tally.rows += static_cast<std::int64_t>(batch.size());
      stopped = !handle(batch);
      batch.clear();
    }
    if (stopped) break;
    if (!damaged) {
      if (full) continue;
      break;
    }
    // The smallest id past `last` from which the table reads again: found by doubling the step,
    // then halving the interval between a failing and a reading id.
    constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max() / 2;
    std::int64_t failing = last;
    std::int64_t step = 1;
    std::int64_t reading = 0;
    for (;;) {
      const std::int64_t candidate = last + step;
      if (candidate > kHighest) break;
      if (readableAfter(candidate)) {
        reading = candidate;
        break;
      }
      failing = candidate;
      step *= 2;
    }
    if (reading == 0) {
      tailLost = true;
      break;
    }
    while (reading - failing > 1) {
      const std::int64_t middle = failing + (reading - failing) / 2;
      if (readableAfter(middle)) {
        reading = middle;
      } else {
        failing = middle;
      }
    }
    // Rows with ids in (last, reading] could not be read; the next row after `reading` can.
    std::int64_t next = reading + 1;
    {
      StatementUse use(firstAfter);
      try {
        firstAfter.bind(1, reading);
        next = firstAfter.step() ? numberOf(firstAfter.column(0)).value_or(reading + 1) : reading;
      } catch (const DatabaseError&) {
      }
    }
    gapRows += next - last - 1 > 0 ? next - last - 1 : 0;
    last = reading;
  }

  // An intact index counts the rows the table had.
  for (const char* index : kIndexes) {
    try {
      SqliteStatement count(
          connection_.handle(),
          "SELECT count(*) FROM \"tof_data_table\" INDEXED BY \"" + std::string(index) + "\";");
      count.step();
      if (const auto total = numberOf(count.column(0)); total && *total >= tally.rows) {
        tally.unreadable = *total - tally.rows;
        return tally;
      }
    } catch (const DatabaseError&) {
      // This index is damaged too.
    }
  }
  // Else the ids: the gaps skipped, and a lost tail up to the last id the table handed out.
  tally.estimated = true;
  if (!tailLost) {
    tally.unreadable = gapRows;
    return tally;
  }
  try {
    SqliteStatement sequence(connection_.handle(),
                             "SELECT \"seq\" FROM \"sqlite_sequence\" WHERE \"name\" = "
                             "'tof_data_table';");
    if (sequence.step()) {
      if (const auto highest = numberOf(sequence.column(0)); highest && *highest >= last)
        tally.unreadable = gapRows + (*highest - last);
    }
  } catch (const DatabaseError&) {
    // The count stays unknown.
  }
  return tally;
}

}  // namespace velk
