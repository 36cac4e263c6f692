/*
 * Sends a command's data either to a ReplacingFile or to standard output. The constructor decides
 * which, and a null file_ means standard output from then on; write() may be called repeatedly,
 * and commit() must follow the last one.
 */
#include "cli/data_output.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/export/replacing_file.h"

namespace velk::cli {

DataOutput::DataOutput(const std::string& target) : target_(target) {
  if (isStdStream(target)) return;
  checkReplaceable(target);
  file_ = std::make_unique<ReplacingFile>(target);
}

// Defined here because unique_ptr needs the complete ReplacingFile, which the header only
// declares.
DataOutput::~DataOutput() = default;

void DataOutput::write(std::string_view text) {
  if (file_) {
    file_->write(text);
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    throw std::system_error(errno, std::generic_category(), "cannot write to standard output");
}

void DataOutput::commit() {
  if (file_) {
    file_->commit();
    return;
  }
  // stdout is buffered, so a failed write may show only at this flush.
  if (std::fflush(stdout) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot write to standard output");
}

}  // namespace velk::cli
