#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velk {
class ReplacingFile;
}

namespace velk::cli {

// Where a command writes the data it was asked for: a file, replaced only once every byte is
// written (see ReplacingFile), or standard output for "-", so that the data can go down a pipe.
class DataOutput {
 public:
  // Checks a file target before any work is done. Throws std::system_error naming the path.
  explicit DataOutput(const std::string& target);
  ~DataOutput();
  DataOutput(const DataOutput&) = delete;
  DataOutput& operator=(const DataOutput&) = delete;

  // Throws std::system_error naming the target.
  void write(std::string_view text);
  // Puts a file into place, or flushes standard output. Throws std::system_error.
  void commit();

  bool toStdout() const { return file_ == nullptr; }
  const std::string& target() const { return target_; }

 private:
  std::string target_;
  std::unique_ptr<ReplacingFile> file_;
};

// Whether a command-line file name means standard input or output.
inline bool isStdStream(const std::string& path) {
  return path == "-";
}

}  // namespace velk::cli
