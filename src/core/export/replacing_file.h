#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace velk {

// Writes a file's new content to a temporary file beside it and renames that into place only
// once every byte is written and flushed to the disk: a write that fails (a full disk, a
// vanished directory) leaves the old file exactly as it was and no temporary file behind.
// A symbolic link at the target is followed, so the file it points to is the one replaced.
class ReplacingFile {
 public:
  // Creates the temporary file. Throws std::system_error naming the target and the cause, also
  // when the target exists and is not a regular file (a pipe, a device, a socket, a directory),
  // which is never replaced.
  explicit ReplacingFile(const std::filesystem::path& target);
  // Without a commit, removes the temporary file; the target is untouched.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Throws std::system_error naming the target; the temporary file is then removed.
  void write(std::string_view text);
  // Flushes, syncs and closes the temporary file and renames it to the target. Throws
  // std::system_error naming the target; the temporary file is then removed.
  void commit();

  const std::filesystem::path& target() const { return target_; }

 private:
  [[noreturn]] void fail(int error, const char* action);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
};

// Checks, before any work is done, that ReplacingFile can write `target`: its directory exists
// and a file can be created in it (tried for real, so read-only mounts and permissions count),
// and the target is a regular file or none. Throws std::system_error naming the path and the cause.
void checkReplaceable(const std::filesystem::path& target);

}  // namespace velk
