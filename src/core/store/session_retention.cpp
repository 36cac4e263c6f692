/*
 * Prunes a folder of session files, first by age and then by total size. pruneSessions lists the
 * sessions once, oldest first, adds up their sizes and walks the list with that running total. A
 * session past either limit goes to removeSession, which deletes it while holding its write lock.
 * The size limit relies on the sort order: dropping from the front until the total fits is what
 * spares the newest sessions.
 */
#include "core/store/session_retention.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/store/session_file.h"
#include "core/store/session_lock.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Time and size are read once, at listing; the whole pass decides and counts with these values.
struct Candidate {
  fs::path path;
  fs::file_time_type written;
  std::uint64_t bytes = 0;  // the session with its -wal and -shm
};

// A file that cannot be measured counts as 0 bytes, the usual case for a -wal or -shm file that
// does not exist.
std::uint64_t sizeOf(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

std::uint64_t sessionBytes(const fs::path& session) {
  return sizeOf(session) + sizeOf(session.string() + "-wal") + sizeOf(session.string() + "-shm");
}

// Decimal megabytes: 20,000,000,000 bytes reads "20000.0 MB".
std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The file clock may count from another epoch than the system clock, so a file time must be
// converted before it is compared with `now`.
std::chrono::system_clock::time_point wallTime(fs::file_time_type time) {
  return std::chrono::file_clock::to_sys(time);
}

std::string utcText(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// Compares the files the paths lead to, not their spelling, so a relative path or a link still
// matches. An error gives false.
bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Whether the file is a session of this system: SQLite's header with the session marker as its
// application id. Nothing else in the folder is ever removed, whatever its name.
bool isSession(const fs::path& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // with its zero byte: 16 bytes
  std::array<unsigned char, 72> head{};
  std::ifstream file(path, std::ios::binary);
  // A file shorter than 72 bytes fails here and is no session.
  if (!file.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
  if (std::memcmp(head.data(), kHeader, sizeof kHeader) != 0) return false;
  // The id is stored big-endian at offset 68: bytes 00 00 01 02 give 258. The shifts are done
  // unsigned so that a high first byte does not overflow a signed int.
  const auto id =
      static_cast<std::int32_t>((std::uint32_t{head[68]} << 24) | (std::uint32_t{head[69]} << 16) |
                                (std::uint32_t{head[70]} << 8) | head[71]);
  return id == kSessionApplicationId;
}

std::vector<Candidate> sessionsIn(const fs::path& directory) {
  std::vector<Candidate> found;
  std::error_code ec;
  // A folder that cannot be opened gives an empty listing, hence a pass that removes nothing.
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
    // The journals are passed over here, since the extension of "a.velk-wal" is ".velk-wal"; their
    // bytes are counted with their session.
    if (entry.path().extension() != ".velk") continue;
    std::error_code entryError;
    if (!entry.is_regular_file(entryError)) continue;
    const fs::file_time_type written = entry.last_write_time(entryError);
    if (entryError || !isSession(entry.path())) continue;
    found.push_back({entry.path(), written, sessionBytes(entry.path())});
  }
  // Oldest first; the name breaks ties, so that a pass is the same whatever the listing's order.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.written != b.written ? a.written < b.written : a.path < b.path;
  });
  return found;
}

// Removes the session under its write lock; false (with its line) when it is held or cannot go.
bool removeSession(const Candidate& session, const std::function<void(const std::string&)>& log) {
  try {
    const SessionWriteLock lock = SessionWriteLock::acquire(session.path);
    std::error_code ec;
    // The journals go first: with the .velk file gone, no later listing would lead to them. A
    // journal that does not exist is no error to fs::remove.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(session.path.string() + suffix, ec);
    if (!fs::remove(session.path, ec) || ec) {
      log("cannot remove " + session.path.string() + ": " + ec.message());
      return false;
    }
    return true;
  } catch (const SessionBusyError&) {
    return false;  // being written: not finished, so not a candidate
  } catch (const std::exception& error) {
    log("cannot remove " + session.path.string() + ": " + error.what());
    return false;
  }
}

}  // namespace

RetentionPass pruneSessions(const fs::path& directory, const SessionRetention& retention,
                            const std::optional<fs::path>& current,
                            const std::function<void(const std::string&)>& log,
                            std::chrono::system_clock::time_point now) {
  std::vector<Candidate> sessions = sessionsIn(directory);
  RetentionPass pass;
  // The current session counts towards the total although it is never removed, so it leaves less
  // room for the others.
  for (const Candidate& session : sessions) pass.bytesKept += session.bytes;
  // Holds hours, whatever the name says, and serves the log text only: 336 is told as "14 days",
  // 36 as "36 hours".
  const auto maxAgeDays = std::chrono::duration_cast<std::chrono::hours>(retention.maxAge).count();
  for (const Candidate& session : sessions) {
    if (current && sameFile(session.path, *current)) continue;
    const bool tooOld = now - wallTime(session.written) > retention.maxAge;
    // Judged afresh for each session: with 9, 8 and 7 GB and a limit of 20, the total of 24 sends
    // the oldest, and the 15 left let the others stay.
    const bool overSize = pass.bytesKept > retention.maxBytes;
    if (!tooOld && !overSize) continue;
    // A session that stays keeps its bytes in the total, so the next oldest may have to go in its
    // place.
    if (!removeSession(session, log)) continue;
    pass.bytesKept -= session.bytes;
    pass.bytesFreed += session.bytes;
    ++pass.removed;
    std::string reason;
    if (tooOld) {
      reason = "older than " + (maxAgeDays % 24 == 0 ? std::to_string(maxAgeDays / 24) + " days"
                                                     : std::to_string(maxAgeDays) + " hours");
    } else {
      reason = "the sessions took more than " + megabytes(retention.maxBytes);
    }
    log("removed " + session.path.string() + " (" + megabytes(session.bytes) + ", last written " +
        utcText(wallTime(session.written)) + "): " + reason);
  }
  return pass;
}

}  // namespace velk
