// Any byte stream, cut into chunks at arbitrary places and passed over after each chunk, as the
// serial link delivers it. Every frame cut is decoded (the pass does that) and its packet read
// through, so the sanitizers see every byte the decoders produce. Then two properties:
//   - after every pass the buffer holds no more than a frame start not yet told and the two frames
//     that would confirm it (it never stalls or grows);
//   - a pass run in parts over pieces of a chunk cuts and hands on exactly what one pass over
//     the whole chunk does (what the replay relies on for large records).
// Input: two bytes that seed the chunk and piece sizes, then the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/intake/frame_pass.h"
#include "fuzz_check.h"

namespace {

using namespace velk;

// Records what the pass hands on, in order, as short texts.
class DecodingHandler final : public FrameHandler {
 public:
  void onFrameCut() override { events.push_back("t"); }
  void onRangingPacket(const RangingPacket& packet) override {
    std::string text = "r" + packet.deviceId + std::to_string(packet.cycleId);
    for (const int tof : packet.peerRanging.tofs) text += "," + std::to_string(tof);
    for (const auto& list : packet.tagLists) {
      for (const auto& tag : list.tofTags) {
        text += ";" + tag.tagId.value_or("-");
        for (const int tof : tag.tofs) text += "," + std::to_string(tof);
      }
    }
    events.push_back(text);
  }
  void onAdminPacket(const AdminRecord& info) override { events.push_back("a" + info.deviceId); }
  void onInertialPacket(const InertialPacket& data, InertialSensor sensor) override {
    std::string text = "i" + std::to_string(frameTypeOf(sensor)) + data.deviceId;
    for (const int value : data.values) text += "," + std::to_string(value);
    events.push_back(text);
  }
  void onPassDone() override { events.push_back("d"); }

  std::vector<std::string> events;
};

// A small deterministic generator of sizes from the input's seed.
class Sizes {
 public:
  explicit Sizes(unsigned seed) : state_(seed * 2654435761u + 1) {}
  std::size_t next(std::size_t most) {
    state_ = state_ * 1103515245u + 12345u;
    return 1 + (state_ >> 8) % most;
  }

 private:
  unsigned state_;
};

constexpr std::size_t kLongestFrame = 3 + 255 + 255;
// A frame, and one behind it that does not fit its type, wait for the two frames and the header
// the latter's length leads to.
constexpr std::size_t kMostHeld = 5 * kLongestFrame + 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned seed = data[0] | (data[1] << 8);
  const ByteView stream(data + 2, size - 2);

  // Chunks of 1 to 600 bytes, each followed by a pass.
  {
    Sizes sizes(seed);
    DataBufferManager buffer;
    DecodingHandler handler;
    CapturedDiagnostics diagnostics;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = std::min(sizes.next(600), stream.size() - at);
      buffer.appendData(stream.subspan(at, n));
      at += n;
      // The layout check lets through only frames their decoders read.
      FUZZ_CHECK(runFramePass(buffer, handler, diagnostics).undecodable == 0);
      FUZZ_CHECK(buffer.buffer().size() < kMostHeld);
    }
  }

  // The whole stream as one chunk, once in one pass and once in parts.
  DataBufferManager whole;
  DecodingHandler wholeHandler;
  CapturedDiagnostics wholeLines;
  whole.appendData(stream);
  runFramePass(whole, wholeHandler, wholeLines);

  Sizes sizes(seed ^ 0x5A5Au);
  DataBufferManager parts;
  DecodingHandler partsHandler;
  CapturedDiagnostics partsLines;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min(sizes.next(700), stream.size() - at);
    parts.appendData(stream.subspan(at, n));
    const bool first = at == 0;
    at += n;
    runFramePass(parts, partsHandler, partsLines, FramePassPart{first, at == stream.size()});
  }
  FUZZ_CHECK(partsHandler.events == wholeHandler.events);
  FUZZ_CHECK(partsLines.lines() == wholeLines.lines());
  FUZZ_CHECK(parts.buffer() == whole.buffer());
  FUZZ_CHECK(whole.buffer().size() < kMostHeld);
  return 0;
}
