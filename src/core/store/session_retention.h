#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velk {

// How much of a folder of sessions is kept: sessions last written longer ago than `maxAge` go,
// and then the oldest go until the folder's sessions (with their -wal and -shm files) take no
// more than `maxBytes`.
struct SessionRetention {
  std::chrono::seconds maxAge{std::chrono::hours(24 * 14)};
  std::uint64_t maxBytes = std::uint64_t{20} * 1000 * 1000 * 1000;
};

// What one pass of pruneSessions did.
struct RetentionPass {
  int removed = 0;
  std::uint64_t bytesFreed = 0;
  std::uint64_t bytesKept = 0;  // the sessions left, journals included
};

// Removes the finished sessions of `directory` ("*.velk" files that are sessions of this system,
// oldest by modification time first)
// that the retention does not keep. Never the session `current` (the one this process writes),
// nor one another writer holds (its write lock, see SessionWriteLock): each is locked before it
// goes, so that no writer can start on it meanwhile. Each removal is one line on `log`
// ("removed SESSION (N MB, last written T): older than 14 days"); a session that cannot be
// removed is one line too, and stays. `now` is the wall clock (tests set it).
RetentionPass pruneSessions(
    const std::filesystem::path& directory, const SessionRetention& retention,
    const std::optional<std::filesystem::path>& current,
    const std::function<void(const std::string&)>& log,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace velk
