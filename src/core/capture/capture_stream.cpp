#include "core/capture/capture_stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace velk {
namespace {

std::uint64_t readLe(const std::uint8_t* bytes, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

using Header = std::array<std::uint8_t, kTimedRecordHeaderSize>;

// The checks every record header gets, in the scan and again while reading. Whether the record's
// bytes are all there is the caller's to see: a record cut by the end of the input ends the
// capture rather than breaking it.
TimedRecordHeader checkedHeader(const Header& bytes, std::uint64_t offset,
                                std::uint64_t previousTime) {
  const std::uint64_t time = readLe(bytes.data(), 8);
  const std::uint64_t length = readLe(bytes.data() + 8, 4);
  if (length == 0) {
    throw CaptureError("empty record at offset " + std::to_string(offset));
  }
  if (time < previousTime) {
    throw CaptureError("record at offset " + std::to_string(offset) + " goes back in time: " +
                       std::to_string(time) + " us after " + std::to_string(previousTime) + " us");
  }
  // The replay clock holds any time up to its end (and saturates there); a time beyond it
  // cannot be represented at all. No capture is centuries long.
  if (time > static_cast<std::uint64_t>(Micros::max().count())) {
    throw CaptureError("record at offset " + std::to_string(offset) + " has an impossible time " +
                       std::to_string(time) + " us");
  }
  return {Micros(static_cast<Micros::rep>(time)), static_cast<std::uint32_t>(length), offset};
}

}  // namespace

CaptureStream CaptureStream::open(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw CaptureError("cannot read capture '" + path + "': is a directory");
  }
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*in) {
    throw CaptureError("cannot open capture '" + path +
                       "': " + std::generic_category().message(errno));
  }
  return CaptureStream(std::move(in), path);
}

CaptureStream::CaptureStream(std::unique_ptr<std::istream> in, std::string name)
    : in_(std::move(in)), name_(std::move(name)) {
  std::array<char, kTimedCaptureMagic.size()> head{};
  in_->read(head.data(), static_cast<std::streamsize>(head.size()));
  const auto got = static_cast<std::size_t>(in_->gcount());
  if (in_->bad()) fail("read failed");
  position_ = got;
  if (got == head.size() && std::memcmp(head.data(), kTimedCaptureMagic.data(), got) == 0) {
    kind_ = CaptureKind::Timed;
  } else if (got > 0 && got < head.size() &&
             std::memcmp(head.data(), kTimedCaptureMagic.data(), got) == 0) {
    // Shorter than the magic but matching it so far: meant to be timed, and cut.
    fail("truncated capture header: " + std::to_string(got) + " of " +
         std::to_string(kTimedCaptureMagic.size()) + " bytes");
  } else {
    kind_ = CaptureKind::Raw;
    // The bytes looked at are the stream's first bytes.
    pending_.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(got));
  }
  scan();
}

void CaptureStream::fail(const std::string& message) const {
  throw CaptureError(name_.empty() ? message : "capture '" + name_ + "': " + message);
}

void CaptureStream::scan() {
  in_->clear();
  const std::streampos here = in_->tellg();
  in_->seekg(0, std::ios::end);
  const std::streampos end = in_->tellg();
  if (here == std::streampos(-1) || end == std::streampos(-1) || !*in_) {
    in_->clear();  // not seekable: every check happens while reading
    return;
  }
  const auto size = static_cast<std::uint64_t>(end);
  if (kind_ == CaptureKind::Raw) {
    dataSize_ = size;
    scannedEnd_ = size;
    in_->seekg(here);
    return;
  }
  std::uint64_t offset = position_;
  std::uint64_t total = 0;
  std::uint64_t previous = 0;
  // Small records are stepped over by reading on: a seek empties the stream's buffer, and a
  // capture holds tens of thousands of records.
  constexpr std::uint64_t kLongestSkipRead = 1 << 16;
  bool atOffset = false;
  try {
    while (offset < size) {
      if (size - offset < kTimedRecordHeaderSize) {
        cut_ = CaptureCut{offset, size - offset};
        break;
      }
      Header bytes{};
      if (!atOffset) in_->seekg(static_cast<std::streamoff>(offset));
      in_->read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (static_cast<std::size_t>(in_->gcount()) != bytes.size()) fail("read failed");
      const TimedRecordHeader header = checkedHeader(bytes, offset, previous);
      if (header.length > size - offset - kTimedRecordHeaderSize) {
        cut_ = CaptureCut{offset, size - offset};
        break;
      }
      previous = static_cast<std::uint64_t>(header.time.count());
      total += header.length;
      offset += kTimedRecordHeaderSize + header.length;
      atOffset = header.length <= kLongestSkipRead &&
                 in_->ignore(static_cast<std::streamsize>(header.length)) &&
                 static_cast<std::uint64_t>(in_->gcount()) == header.length;
    }
  } catch (const CaptureError& error) {
    fail(error.what());
  }
  in_->clear();
  in_->seekg(here);
  dataSize_ = total;
  // Nothing from the cut on is read: the stream ends where the whole records do.
  scannedEnd_ = cut_ ? cut_->offset : size;
}

std::optional<std::string> CaptureStream::cutLine() const {
  if (!cut_) return std::nullopt;
  return (name_.empty() ? std::string("the capture") : "capture '" + name_ + "'") +
         " ends inside a record at offset " + std::to_string(cut_->offset) + ": the last " +
         std::to_string(cut_->leftOut) + " bytes were left out";
}

void CaptureStream::failCutRecord() const {
  fail("truncated record at offset " + std::to_string(current_.offset) + ": " +
       std::to_string(current_.length - recordLeft_) + " of " + std::to_string(current_.length) +
       " bytes");
}

bool CaptureStream::readExactly(std::uint8_t* out, std::size_t size) {
  in_->read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
  const auto got = static_cast<std::size_t>(in_->gcount());
  position_ += got;
  if (in_->bad()) fail("read failed");
  return got == size;
}

std::optional<TimedRecordHeader> CaptureStream::nextRecord() {
  if (kind_ != CaptureKind::Timed || ended_) return std::nullopt;
  // Skip what the caller left of the current record.
  const std::size_t aheadLeft = ahead_.size() - aheadAt_;
  recordLeft_ -= aheadLeft;
  aheadAt_ = ahead_.size();
  while (recordLeft_ > 0) {
    const auto step = static_cast<std::streamsize>(
        std::min<std::uint64_t>(recordLeft_, std::numeric_limits<std::streamsize>::max()));
    in_->ignore(step);
    const auto got = static_cast<std::uint64_t>(in_->gcount());
    position_ += got;
    recordLeft_ -= got;
    if (got == 0) break;
  }
  if (recordLeft_ > 0) failCutRecord();
  // What was appended to the file after the scan is not part of the capture that was checked.
  if (scannedEnd_ && position_ >= *scannedEnd_) return std::nullopt;

  const std::uint64_t offset = position_;
  Header bytes{};
  const bool wholeHeader = readExactly(bytes.data(), bytes.size());
  const std::uint64_t got = position_ - offset;
  if (got == 0) return std::nullopt;
  if (!wholeHeader) {
    // Only a pipe gets here: a file's scan found any cut and ends the stream before it.
    if (scannedEnd_) fail("the capture ended early: it is shorter than when it was opened");
    ended_ = true;
    cut_ = CaptureCut{offset, got};
    return std::nullopt;
  }
  TimedRecordHeader header;
  try {
    header = checkedHeader(bytes, offset, previousTime_);
  } catch (const CaptureError& error) {
    fail(error.what());
  }
  if (scannedEnd_ && header.length > *scannedEnd_ - offset - kTimedRecordHeaderSize) {
    fail("record at offset " + std::to_string(offset) +
         " changed after the capture was opened: it now runs past the checked end");
  }
  current_ = header;
  recordLeft_ = header.length;
  ahead_.clear();
  aheadAt_ = 0;
  if (!scannedEnd_) {
    // A pipe shows a cut only by ending: the record's head is read before any of it is handed
    // out, so that a record cut within it is left out whole, as the file's scan leaves it.
    ahead_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(header.length, kReadAhead)));
    if (!readExactly(ahead_.data(), ahead_.size())) {
      ended_ = true;
      cut_ = CaptureCut{offset, position_ - offset};
      ahead_.clear();
      recordLeft_ = 0;
      return std::nullopt;
    }
  }
  previousTime_ = static_cast<std::uint64_t>(header.time.count());
  return header;
}

std::size_t CaptureStream::read(std::uint8_t* out, std::size_t max) {
  if (kind_ == CaptureKind::Timed) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(max, recordLeft_));
    if (size == 0) return 0;
    if (aheadAt_ < ahead_.size()) {
      const std::size_t given = std::min(size, ahead_.size() - aheadAt_);
      std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(aheadAt_), given, out);
      aheadAt_ += given;
      recordLeft_ -= given;
      return given;
    }
    const bool whole = readExactly(out, size);
    recordLeft_ -= static_cast<std::size_t>(in_->gcount());
    if (!whole) failCutRecord();
    return size;
  }
  std::size_t done = 0;
  while (done < max && !pending_.empty()) {
    out[done++] = pending_.front();
    pending_.erase(pending_.begin());
  }
  std::uint64_t want = max - done;
  if (scannedEnd_)
    want = std::min<std::uint64_t>(want, *scannedEnd_ - std::min(position_, *scannedEnd_));
  if (want > 0) {
    in_->read(reinterpret_cast<char*>(out + done), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in_->gcount());
    position_ += got;
    done += got;
    if (in_->bad()) fail("read failed");
  }
  return done;
}

}  // namespace velk
