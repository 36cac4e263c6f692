#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velk {

// The fields of an SQLite file's 100-byte header that tell its pages apart from damage.
struct SqliteFileHeader {
  std::uint32_t pageSize = 0;   // offset 16 (1 stands for 65536)
  std::uint32_t pageCount = 0;  // offset 28, "the in-header database size"
  // The page count holds when its "version-valid-for" number (offset 92) matches the change
  // counter (offset 24); SQLite since 3.7 keeps both, older writers left the count unset.
  bool pageCountHolds = false;
  std::uint8_t reservedBytes = 0;        // offset 20: bytes at the end of each page not used
  std::uint32_t firstFreelistTrunk = 0;  // offset 32
  std::int32_t applicationId = 0;        // offset 68
};

// The header of the SQLite file at `path`, read without SQLite; nothing when the path is not a
// regular file of at least 100 bytes that begins with "SQLite format 3" and a zero byte.
std::optional<SqliteFileHeader> readSqliteFileHeader(const std::filesystem::path& path);

// A session's pages as its last commit left them, read byte for byte without SQLite and without
// changing a file: the database file, with the pages its write-ahead log holds in frames of a
// commit whose checksums hold laid over it (the newest frame of each page wins). For what SQLite
// cannot tell: a file cut or padded, and the pages a salvage reads one by one.
class SessionPages {
 public:
  // Nothing when `path` is not an SQLite file (see readSqliteFileHeader).
  static std::optional<SessionPages> open(const std::filesystem::path& path);

  std::uint32_t pageSize() const { return pageSize_; }
  // The pages the session holds: the database size of the log's last commit, else the header's
  // count when it holds, else the whole pages of the file.
  std::uint32_t pageCount() const { return pageCount_; }
  const SqliteFileHeader& header() const { return header_; }
  std::uintmax_t fileBytes() const { return fileBytes_; }
  // The highest page the file or the log holds whole: past it every page is missing.
  std::uint32_t highestPresentPage() const;
  // Whether the log holds committed frames (a session whose writer runs or was killed).
  bool logHoldsCommits() const { return !logFrames_.empty(); }

  // Page `number` (from 1) whole, from the log or the file; nothing when neither holds it whole.
  std::optional<std::vector<unsigned char>> page(std::uint32_t number);

  // What is wrong with the file's size, in words, or nothing when it fits its pages: a file that
  // is not a whole number of pages, shorter than its pages (cut short), or longer (padded). With
  // committed frames in the log, the file is compared with the pages the log does not hold.
  std::optional<std::string> sizeProblem();

 private:
  SessionPages() = default;
  void readLog(const std::filesystem::path& log);

  std::filesystem::path path_;
  std::ifstream file_;
  std::ifstream logFile_;
  SqliteFileHeader header_;
  std::uint32_t pageSize_ = 0;
  std::uint32_t pageCount_ = 0;
  std::uintmax_t fileBytes_ = 0;
  // Page number -> offset of its newest committed frame's page data in the log.
  std::unordered_map<std::uint32_t, std::uint64_t> logFrames_;
};

}  // namespace velk
