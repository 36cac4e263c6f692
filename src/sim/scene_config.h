#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk::sim {

// Everything that shapes a simulated installation. Lengths are in millimetres; the defaults are a
// plain office floor with six anchors and three people walking about.
struct SceneConfig {
  int anchorCount = 6;  // 2 to 16: one ranging packet per anchor must fit in the 16 periods
  int tagCount = 3;     // 0 to 32: all tag entries must fit in one ranging frame
  double roomWidthMm = 20000.0;
  double roomDepthMm = 12000.0;
  double anchorHeightMm = 1100.0;
  // Anchors' heights spread evenly over this range around anchorHeightMm (0: all at one height).
  double anchorHeightSpreadMm = 0.0;
  std::optional<double> tagHeightMm;  // absent: the anchors' height
  // Carrying heights of the first tags, in tag order; a tag beyond the list is at tagHeight().
  std::vector<double> tagHeightsMm;
  double walkSpeedMmPerS = 1000.0;

  int cycleMs = 80;  // 16 periods of cycleMs / 16
  int startCycleId = 1;
  std::uint64_t seed = 1;

  double noiseMm = 20.0;  // standard deviation of every ranging value
  // The noise grows with the distance: this much more standard deviation per metre.
  double noisePerMetreMm = 0.0;
  // An anchor does not hear a tag farther than this (0: every anchor hears every tag).
  double rangeLimitMm = 0.0;
  double nlosRate = 0.0;       // share of ranging values that took a longer, reflected path
  double nlosBiasMm = 1500.0;  // mean extra length of such a value
  // When both are above 0, an outlying value's extra length is drawn evenly between them
  // instead of around nlosBiasMm (a reflection round a wall or a body: 0.3 to 1.5 m).
  double nlosMinMm = 0.0;
  double nlosMaxMm = 0.0;
  // Blockages that last: each anchor-tag link starts an episode at this rate per second of
  // scene time; an episode lasts nlosEpisodeMinS to nlosEpisodeMaxS and adds one extra length,
  // drawn evenly from episodeMinMm to episodeMaxMm, to every value of the link while it lasts.
  double nlosEpisodesPerS = 0.0;
  double nlosEpisodeMinS = 1.0;
  double nlosEpisodeMaxS = 4.0;
  double nlosEpisodeMinMm = 300.0;
  double nlosEpisodeMaxMm = 1500.0;
  // Episodes block the anchor-to-anchor links too, one episode per pair of anchors.
  bool anchorLinkEpisodes = false;
  double dropRate = 0.0;      // share of tag entries an anchor misses in a cycle
  double impactRate = 0.02;   // share of ranging packets that carry an impact entry
  int adminEveryCycles = 25;  // administration frames at the start and then this often
  // The anchors are powered this many cycles after the receiver and the tags: until then they
  // send neither ranging packets nor administration frames (a late or stalled anchor network).
  int anchorsSilentCycles = 0;
  // Frames in the other forms the protocol allows that read the same as the plain ones (see
  // FrameVariations): the table is the same with them as without.
  bool frameVariations = false;

  double tagHeight() const { return tagHeightMm.value_or(anchorHeightMm); }
  double tagHeight(int tag) const {
    return tag >= 0 && static_cast<std::size_t>(tag) < tagHeightsMm.size()
               ? tagHeightsMm[static_cast<std::size_t>(tag)]
               : tagHeight();
  }
};

// The first setting that cannot be simulated, as one line naming it; nothing when all are fine.
std::optional<std::string> checkSceneConfig(const SceneConfig& config);

}  // namespace velk::sim
