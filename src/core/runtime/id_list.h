#pragma once

#include <string>
#include <vector>

namespace velk {

// "[A, B, C]": a list of device ids as every diagnostic line prints one.
inline std::string formatIdList(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += ids[i];
  }
  return text + "]";
}

}  // namespace velk
