/*
 * Appends each chunk to a capture file with its time since the first one, and flushes it before
 * returning. The first failed write latches failed_, after which record() does nothing.
 */
#include "app/recording/chunk_recorder.h"

#include <cerrno>
#include <system_error>

namespace velk {
namespace {

std::ofstream openCapture(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot create the capture file " + path.string());
  }
  return out;
}

}  // namespace

ChunkRecorder::ChunkRecorder(const std::filesystem::path& path, const EventLoop& loop,
                             DiagnosticOutput& diagnostics)
    : path_(path), loop_(loop), diagnostics_(diagnostics), out_(openCapture(path)), writer_(out_) {
  out_.flush();
  if (out_) bytesWritten_ = static_cast<std::uint64_t>(out_.tellp());
}

void ChunkRecorder::record(ByteView chunk) {
  if (chunk.empty() || failed_) return;
  const Micros now = loop_.now();
  // The clock starts at the first chunk that is not empty: arrivals at 5,000,000 and 5,020,000 are
  // written as 0 and 20,000.
  if (!start_) start_ = now;
  writer_.write(now - *start_, chunk);
  out_.flush();
  // tellp() gives -1 on a failed stream, so the last good size is kept.
  if (out_) bytesWritten_ = static_cast<std::uint64_t>(out_.tellp());
  if (!out_) {
    failed_ = true;
    diagnostics_.writeLine("cannot write the capture file " + path_.string() +
                           "; recording stopped");
  }
}

}  // namespace velk
