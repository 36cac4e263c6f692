#pragma once

#include <ostream>
#include <string>

#include "sim/scene.h"
#include "sim/truth.h"

namespace velk::sim {

// Writes a scene's ground truth as JSON (format in docs/truth-format.md), cycle by cycle, so that
// a long run never holds all of it in memory. Numbers have a fixed form, independent of locale:
// the same scene gives the same file byte for byte.
class TruthJsonWriter {
 public:
  // Writes everything before the cycles.
  TruthJsonWriter(std::ostream& out, const Scene& scene);
  void addCycle(const CycleTruth& cycle);
  // Closes the document; nothing may be added afterwards.
  void finish();

 private:
  std::ostream& out_;
  bool firstCycle_ = true;
  bool finished_ = false;
};

// `value` rounded half away from zero to `decimals` places (0 to 9), always with that many
// decimals, never in exponent form and never as "-0.0".
std::string formatFixed(double value, int decimals);

}  // namespace velk::sim
