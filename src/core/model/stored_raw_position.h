#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

// A raw tag position as the table holds it in the tag's slot row (truncated toward zero).
struct StoredRawPosition {
  std::string tagId;
  std::int64_t cycleId = 0;
  std::int64_t periodId = 0;
  std::int64_t xu = 0;
  std::int64_t yu = 0;
  std::int64_t zu = 0;
  std::vector<std::string> anchorsUsed;  // the anchors of the solve, in request order
  // How well the ranges agree on the position: the root mean square of each used anchor's
  // distance to it less its range, in millimetres. Shown to the operator and kept beside the
  // table (session_fixes), never in it.
  double residualMm = 0.0;
};

}  // namespace velk
