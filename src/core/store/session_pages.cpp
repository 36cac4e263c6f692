/*
 * Reads an SQLite database file and its -wal byte by byte to rebuild the pages as of the last
 * commit, and judges whether the file's length fits them. Opening decodes the header first,
 * because the page size taken from it sets the frame size used to walk the log. Walking the log
 * fills a map from page number to log offset and may replace the page count. Page lookups ask that
 * map before the file, and the size check compares the file with the header's count or, once the
 * log holds commits, with the last commit's count.
 */
#include "core/store/session_pages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace velk {
namespace {

constexpr char kMagic[] = "SQLite format 3";  // with its zero byte: 16 bytes
constexpr std::size_t kHeaderBytes = 100;
constexpr std::size_t kLogHeaderBytes = 32;
constexpr std::size_t kFrameHeaderBytes = 24;

// Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more shifted by
// 24 would reach the sign bit.
std::uint32_t bigEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

std::uint32_t littleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[3]) << 24 | static_cast<std::uint32_t>(bytes[2]) << 16 |
         static_cast<std::uint32_t>(bytes[1]) << 8 | static_cast<std::uint32_t>(bytes[0]);
}

// A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
// 992. Zero is ruled out by the lower bound.
bool validPageSize(std::uint32_t size) {
  return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// The log's running checksum over `bytes` (a multiple of 8), its words read in the byte order
// the log's magic number names.
void addChecksum(const unsigned char* bytes, std::size_t count, bool bigEndianWords,
                 std::uint32_t& s0, std::uint32_t& s1) {
  // The sums carry on from the values passed in, so successive calls form one chain. Starting at 0
  // and 0, the words 1 and 2 give s0 = 1 and s1 = 3, since s1 already uses the new s0. Overflow
  // wraps, as the checksum requires.
  for (std::size_t at = 0; at + 8 <= count; at += 8) {
    const std::uint32_t a = bigEndianWords ? bigEndian32(bytes + at) : littleEndian32(bytes + at);
    const std::uint32_t b =
        bigEndianWords ? bigEndian32(bytes + at + 4) : littleEndian32(bytes + at + 4);
    s0 += a + s1;
    s1 += b + s0;
  }
}

std::string pagesText(std::uint64_t pages, std::uint32_t pageSize) {
  return std::to_string(pages) + (pages == 1 ? " page" : " pages") + " of " +
         std::to_string(pageSize) + " bytes (" + std::to_string(pages * pageSize) + " bytes)";
}

}  // namespace

std::optional<SqliteFileHeader> readSqliteFileHeader(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a regular file is read: the first bytes of a pipe would be taken from its reader.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::array<unsigned char, kHeaderBytes> bytes{};
  if (!file.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) return std::nullopt;
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  SqliteFileHeader header;
  const std::uint32_t size = static_cast<std::uint32_t>(bytes[16]) << 8 | bytes[17];
  header.pageSize = size == 1 ? 65536 : size;
  header.pageCount = bigEndian32(bytes.data() + 28);
  header.pageCountHolds =
      header.pageCount > 0 && bigEndian32(bytes.data() + 92) == bigEndian32(bytes.data() + 24);
  header.reservedBytes = bytes[20];
  header.firstFreelistTrunk = bigEndian32(bytes.data() + 32);
  header.applicationId = static_cast<std::int32_t>(bigEndian32(bytes.data() + 68));
  return header;
}

std::optional<SessionPages> SessionPages::open(const std::filesystem::path& path) {
  const std::optional<SqliteFileHeader> header = readSqliteFileHeader(path);
  if (!header) return std::nullopt;
  SessionPages pages;
  pages.path_ = path;
  pages.header_ = *header;
  // The fallback keeps later divisions by the page size away from zero; header_ keeps the value as
  // read, which sizeProblem() reports.
  pages.pageSize_ = validPageSize(header->pageSize) ? header->pageSize : 4096;
  std::error_code ec;
  pages.fileBytes_ = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  pages.file_.open(path, std::ios::binary);
  if (!pages.file_) return std::nullopt;
  // The division drops a partial last page: 10000 bytes in pages of 4096 count as 2. A commit
  // found by readLog() overrides this number.
  pages.pageCount_ = header->pageCountHolds
                         ? header->pageCount
                         : static_cast<std::uint32_t>(pages.fileBytes_ / pages.pageSize_);
  pages.readLog(path.string() + "-wal");
  return pages;
}

// Each early return leaves logFrames_ empty and the page count untouched, so the session is then
// read from the database file alone.
void SessionPages::readLog(const std::filesystem::path& log) {
  logFile_.open(log, std::ios::binary);
  if (!logFile_) return;
  std::array<unsigned char, kLogHeaderBytes> head{};
  if (!logFile_.read(reinterpret_cast<char*>(head.data()), head.size())) return;
  const std::uint32_t magic = bigEndian32(head.data());
  // The magic number's lowest bit is masked out here because it only selects the byte order of the
  // checksum words; the header and frame fields themselves are big-endian either way.
  if ((magic & 0xFFFFFFFEu) != 0x377F0682u) return;
  const bool bigEndianWords = (magic & 1u) != 0;
  if (bigEndian32(head.data() + 8) != pageSize_) return;
  std::uint32_t s0 = 0;
  std::uint32_t s1 = 0;
  // The sums are not reset after the header: they seed the first frame's checksum, so each frame
  // depends on everything before it.
  addChecksum(head.data(), 24, bigEndianWords, s0, s1);
  if (s0 != bigEndian32(head.data() + 24) || s1 != bigEndian32(head.data() + 28)) return;

  // Frames count from the last commit frame whose checksum, run from the log's start, holds; a
  // frame of an older use of the log carries other salts, a torn one fails its checksum.
  std::unordered_map<std::uint32_t, std::uint64_t> pending;
  std::vector<unsigned char> frame(kFrameHeaderBytes + pageSize_);
  std::uint64_t offset = kLogHeaderBytes;
  while (logFile_.read(reinterpret_cast<char*>(frame.data()),
                       static_cast<std::streamsize>(frame.size()))) {
    const std::uint32_t pageNumber = bigEndian32(frame.data());
    const std::uint32_t commitSize = bigEndian32(frame.data() + 4);
    if (pageNumber == 0 || std::memcmp(frame.data() + 8, head.data() + 16, 8) != 0) break;
    // The salts and the stored sums in the frame header are not part of the checksum, only its
    // first 8 bytes and the page data.
    addChecksum(frame.data(), 8, bigEndianWords, s0, s1);
    addChecksum(frame.data() + kFrameHeaderBytes, pageSize_, bigEndianWords, s0, s1);
    if (s0 != bigEndian32(frame.data() + 16) || s1 != bigEndian32(frame.data() + 20)) break;
    pending[pageNumber] = offset + kFrameHeaderBytes;
    // A nonzero size marks the last frame of a transaction. With frames for pages 3, 5 and 3
    // again, the third one committing, page 3 maps to the third frame. Frames after the last
    // commit stay in pending and are dropped.
    if (commitSize != 0) {
      for (const auto& [number, at] : pending) logFrames_[number] = at;
      pending.clear();
      pageCount_ = commitSize;
    }
    offset += frame.size();
  }
  logFile_.clear();
}

std::uint32_t SessionPages::highestPresentPage() const {
  std::uint64_t highest = fileBytes_ / pageSize_;
  for (const auto& [number, at] : logFrames_) highest = std::max<std::uint64_t>(highest, number);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(highest, UINT32_MAX));
}

std::optional<std::vector<unsigned char>> SessionPages::page(std::uint32_t number) {
  if (number == 0) return std::nullopt;
  std::vector<unsigned char> bytes(pageSize_);
  const auto read = [&](std::ifstream& from, std::uint64_t at) {
    // A failed earlier read leaves the stream in a failed state, in which seekg would not move.
    from.clear();
    from.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(
        from.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(pageSize_)));
  };
  if (const auto frame = logFrames_.find(number); frame != logFrames_.end()) {
    if (read(logFile_, frame->second)) return bytes;
    // There is no fallback to the file, whose copy of this page may be older than the commit.
    return std::nullopt;
  }
  // Pages count from 1, so page 3 of 4096 bytes starts at 8192. The product is taken in 64 bits
  // because large files exceed 32.
  const std::uint64_t at = static_cast<std::uint64_t>(number - 1) * pageSize_;
  if (at + pageSize_ > fileBytes_ || !read(file_, at)) return std::nullopt;
  return bytes;
}

std::optional<std::string> SessionPages::sizeProblem() {
  const std::string holds = "the file holds " + std::to_string(fileBytes_) + " bytes";
  if (!validPageSize(header_.pageSize)) {
    return "the header's page size (" + std::to_string(header_.pageSize) +
           " at byte 16) is no page size SQLite writes";
  }
  if (fileBytes_ % pageSize_ != 0) {
    const std::string partial =
        ", not a whole number of " + std::to_string(pageSize_) + "-byte pages";
    // Zero means that no usable count exists, and the file is then reported as cut. With 12388
    // bytes and pages of 4096, a count of 3 (12288 bytes) makes the file too long, a count of 4
    // cut short.
    const std::uint64_t counted = logFrames_.empty() && header_.pageCountHolds
                                      ? header_.pageCount
                                      : (logFrames_.empty() ? 0 : pageCount_);
    if (counted > 0 && fileBytes_ > counted * pageSize_)
      return "the file is longer than its pages: " + holds + partial;
    return "the file is cut short inside a page: " + holds + partial;
  }
  const std::uint64_t wholePages = fileBytes_ / pageSize_;
  if (logFrames_.empty()) {
    if (!header_.pageCountHolds) return std::nullopt;
    const std::string counts = ", its header counts " + pagesText(header_.pageCount, pageSize_);
    if (wholePages < header_.pageCount) return "the file is cut short: " + holds + counts;
    if (wholePages > header_.pageCount)
      return "the file is longer than its pages: " + holds + counts;
    return std::nullopt;
  }
  // The log holds the newest pages; every other page of the last commit must be in the file.
  for (std::uint64_t number = wholePages + 1; number <= pageCount_; ++number) {
    // A page past the file's end is no damage while the log has it. With 2 whole pages in the
    // file, 4 in the commit and a frame for page 3 only, page 4 is the one reported.
    if (logFrames_.count(static_cast<std::uint32_t>(number)) == 0) {
      return "the file is cut short: " + holds + ", the session's last commit counts " +
             pagesText(pageCount_, pageSize_) + " and page " + std::to_string(number) +
             " is in neither the file nor its -wal";
    }
  }
  if (wholePages > pageCount_) {
    return "the file is longer than its pages: " + holds + ", the session's last commit counts " +
           pagesText(pageCount_, pageSize_);
  }
  return std::nullopt;
}

}  // namespace velk
