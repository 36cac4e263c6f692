#include "core/output/velk_version.h"

namespace velk {

const char* velkVersion() {
  return VELK_VERSION;
}

}  // namespace velk
