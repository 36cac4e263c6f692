// The frame variations the simulator can send: each form is there, often, and only when asked for.
// The frames are read here from the wire layout, not with the system's decoders, so that a form
// the decoders read wrongly is still counted as what it is.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "sim_test_support.h"

namespace velk::sim {
namespace {

using testing::CutFrame;
using testing::runScene;

constexpr std::size_t kPlainAdminLength = 62;
constexpr std::size_t kSamplesPerFrame = 48;

bool zeroId(const Bytes& bytes, std::size_t at) {
  return bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0;
}

int widthOf(int type) {
  return type == 5 ? 18 : type == 6 ? 19 : 11;
}

// How many frames show each form.
std::map<std::string, int> countForms(const std::vector<CutFrame>& frames) {
  std::map<std::string, int> forms;
  for (const CutFrame& frame : frames) {
    const Bytes& b = frame.bytes;
    const std::size_t n = b.size();
    const std::size_t length = n - 3;
    if (b[1] != std::min<std::size_t>(length, 255)) ++forms["other length split"];
    if (frame.type() == 3 && n > kPlainAdminLength) ++forms["longer admin"];
    if (frame.type() >= 5 && frame.type() <= 7) {
      const std::size_t bits = (n - 9) * 8;
      const std::size_t width = static_cast<std::size_t>(widthOf(frame.type()));
      if (bits / width > kSamplesPerFrame) ++forms["more than 48 samples"];
      const std::size_t spare = bits % width;
      bool set = false;
      for (std::size_t j = bits - spare; j < bits; ++j) set = set || (b[9 + j / 8] >> (j % 8) & 1);
      if (set) ++forms["spare bits set"];
    }
    if (frame.type() != 1) continue;
    const int groups = b[23];
    if (groups == 0) {
      if (n > 24) ++forms["no group with a tail"];
      continue;
    }
    if (groups == 2) ++forms["two groups"];
    std::size_t p = 24;
    bool highBits = false, zeroEntry = false;
    for (int g = 0; g < groups; ++g) {
      highBits = highBits || (b[p] & 0xC0) != 0;
      const std::size_t values = b[p] & 0x3F;
      const std::size_t entries = b[p + 1];
      p += 2;
      for (std::size_t e = 0; e < entries; ++e, p += 4 + 2 * values)
        zeroEntry = zeroEntry || zeroId(b, p);
    }
    if (highBits) ++forms["group header bits 6 and 7"];
    if (zeroEntry) ++forms["zero tag id"];
    if ((n - p) % 5 != 0) ++forms["spare bytes after the impacts"];
    for (; p + 5 <= n; p += 5) {
      if (zeroId(b, p)) {
        if (p + 10 <= n) ++forms["zero impact id before another"];
        break;
      }
    }
  }
  return forms;
}

SceneConfig busyScene() {
  SceneConfig config;
  config.tagCount = 3;
  config.dropRate = 0.5;  // one packet in eight heard no tag
  config.impactRate = 0.3;
  config.seed = 3;
  return config;
}

TEST(FrameVariations, EveryFormIsSentManyTimes) {
  SceneConfig config = busyScene();
  config.frameVariations = true;
  std::vector<CutFrame> frames;
  runScene(config, 300, &frames);
  const auto forms = countForms(frames);
  for (const char* form :
       {"other length split", "longer admin", "more than 48 samples", "spare bits set",
        "no group with a tail", "two groups", "group header bits 6 and 7", "zero tag id",
        "spare bytes after the impacts", "zero impact id before another"}) {
    const auto found = forms.find(form);
    EXPECT_GE(found == forms.end() ? 0 : found->second, 10) << form;
  }
}

TEST(FrameVariations, NoneIsSentUnlessAskedFor) {
  std::vector<CutFrame> frames;
  runScene(busyScene(), 300, &frames);
  EXPECT_EQ(countForms(frames), (std::map<std::string, int>{}));
}

// The variations draw from a stream of their own: the scene's values stay where they were.
TEST(FrameVariations, TheSceneIsTheSameWithThem) {
  SceneConfig config = busyScene();
  const auto plain = runScene(config, 100);
  config.frameVariations = true;
  const auto varied = runScene(config, 100);
  ASSERT_EQ(varied.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(varied[i].cycleId, plain[i].cycleId);
    EXPECT_EQ(varied[i].impacts.size(), plain[i].impacts.size());
  }
}

}  // namespace
}  // namespace velk::sim
