/*
 * Serves a capture piece by piece, so that a long one need not fit in memory. The constructor
 * reads the first bytes to tell a timed capture from a raw one, and scan() then walks seekable
 * input once to learn its size and where it is cut, and rewinds. After that a raw capture is
 * drained with read() alone, while a timed one needs nextRecord() to select each record before
 * read() copies its bytes. position_ counts the bytes taken from the input, including those kept
 * in pending_.
 */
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

std::string bytesText(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

CaptureStream CaptureStream::open(const std::string& path) {
  std::error_code ec;
  // With the error code, a path that cannot be examined yields false here and is reported by the
  // open below. A directory is caught first because opening one as a file can succeed on some
  // platforms.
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
  // A short input sets only the eof and fail bits, which is normal here; bad() marks a real read
  // error.
  if (in_->bad()) fail("read failed");
  position_ = got;
  // "VELK" alone is refused as 4 of 8 bytes, while "VELX" is raw. An empty input also counts as
  // raw, with no bytes.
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

std::string CaptureStream::who() const {
  return name_.empty() ? std::string("the capture") : "capture '" + name_ + "'";
}

void CaptureStream::refuseWithoutRecords(const TimedRecordFraming& framing) const {
  // A timed capture without records passes as long as nothing in it was damaged, such as one that
  // ends right after the magic.
  if (framing.recordCount() > 0 || framing.damageCount() == 0) return;
  const CaptureDamage& first = framing.damage().front();
  fail("no whole record: damaged from offset " + std::to_string(first.offset) + " on, " +
       std::to_string(framing.skippedBytes()) + " bytes skipped");
}

void CaptureStream::scan() {
  // Reading a short head leaves the fail bit set, and tellg() would then return -1 as if the input
  // could not seek.
  in_->clear();
  const std::streampos here = in_->tellg();
  in_->seekg(0, std::ios::end);
  const std::streampos end = in_->tellg();
  if (here == std::streampos(-1) || end == std::streampos(-1) || !*in_) {
    in_->clear();  // not seekable: every record is found while reading
    if (kind_ == CaptureKind::Timed) framing_.emplace(*in_, position_, std::nullopt);
    return;
  }
  const auto size = static_cast<std::uint64_t>(end);
  scannedEnd_ = size;
  if (kind_ == CaptureKind::Raw) {
    dataSize_ = size;
    in_->seekg(here);
    return;
  }
  in_->seekg(here);
  std::uint64_t total = 0;
  // A separate framing does this walk, so framing_ later starts at the first record with none of
  // the walk's damage listed.
  TimedRecordFraming scan(*in_, position_, size);
  try {
    while (const auto header = scan.next()) total += header->length;
    cut_ = scan.cut();
  } catch (const CaptureError& error) {
    fail(error.what());
  }
  refuseWithoutRecords(scan);
  // The walk may have stopped at the end of the input, and a leftover fail bit would make the seek
  // fail.
  in_->clear();
  in_->seekg(here);
  // Counts record bytes only: records of 64 and 10 bytes give 74, without magic, headers or
  // skipped bytes.
  dataSize_ = total;
  // framing_ works on the stream that in_ owns on the heap, so it stays valid when this object is
  // moved.
  framing_.emplace(*in_, position_, size);
}

std::optional<std::string> CaptureStream::cutLine() const {
  if (!cut_) return std::nullopt;
  return who() + " ends inside a record at offset " + std::to_string(cut_->offset) + ": the last " +
         std::to_string(cut_->leftOut) + " bytes were left out";
}

std::vector<CaptureDamage> CaptureStream::damage() const {
  return framing_ ? framing_->damage() : std::vector<CaptureDamage>{};
}

std::vector<std::string> CaptureStream::damageLines() const {
  std::vector<std::string> lines;
  if (!framing_) return lines;
  const std::vector<CaptureDamage>& spots = framing_->damage();
  for (std::size_t i = 0; i < spots.size() && i < kDamageLines; ++i) {
    // A spot at offset 100 with 20 bytes skipped reads "replayed on from offset 120", or "to the
    // end" if the capture ends at 120.
    const CaptureDamage& spot = spots[i];
    std::string line = who() + " is damaged at offset " + std::to_string(spot.offset) + ": ";
    if (spot.shortBy > 0) {
      line += "the record there ends " + bytesText(spot.shortBy) +
              " before its length says, where the next record starts; nothing skipped";
    } else if (spot.offset + spot.skipped == framing_->end()) {
      line += "skipped " + bytesText(spot.skipped) + " to the end";
    } else {
      line += "skipped " + bytesText(spot.skipped) + ", replayed on from offset " +
              std::to_string(spot.offset + spot.skipped);
    }
    lines.push_back(std::move(line));
  }
  const std::uint64_t count = framing_->damageCount();
  // The list above stops at kDamageLines, so one closing line covers the rest: 12 spots with 5
  // lines written gives "7 more".
  if (count > lines.size()) {
    lines.push_back(who() + " has " + std::to_string(count - lines.size()) +
                    " more damaged spots; " + bytesText(framing_->skippedBytes()) +
                    " were skipped in all");
  }
  return lines;
}

std::optional<TimedRecordHeader> CaptureStream::nextRecord() {
  if (!framing_) return std::nullopt;
  std::optional<TimedRecordHeader> header;
  try {
    header = framing_->next();
  } catch (const CaptureError& error) {
    fail(error.what());
  }
  if (!header) {
    // Without a scan, the cut and a lack of whole records show only here, at the end. With one,
    // ending at a different cut than the scan found means the data has changed since.
    if (!scannedEnd_) {
      cut_ = framing_->cut();
      refuseWithoutRecords(*framing_);
    } else if (framing_->cut() != cut_) {
      fail("the capture changed after it was opened");
    }
  } else {
    // Whatever was not read of the previous record is given up here.
    current_ = *header;
    readOfCurrent_ = 0;
  }
  return header;
}

std::size_t CaptureStream::read(std::uint8_t* out, std::size_t max) {
  if (kind_ == CaptureKind::Timed) {
    if (!framing_) return 0;
    // For a record of 100 bytes and a `max` of 64, successive calls return 64, 36 and 0.
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(max, current_.length - readOfCurrent_));
    std::copy_n(framing_->bytes() + readOfCurrent_, size, out);
    readOfCurrent_ += size;
    return size;
  }
  std::size_t done = 0;
  // The bytes taken to recognise the kind come first; a small `max` may need several calls to use
  // them up.
  while (done < max && !pending_.empty()) {
    out[done++] = pending_.front();
    pending_.erase(pending_.begin());
  }
  std::uint64_t want = max - done;
  // Stops at the size found on opening, so bytes appended later are not delivered. The inner min
  // keeps the unsigned subtraction from wrapping.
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
