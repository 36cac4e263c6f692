/*
 * Makes single MQTT topic levels from ids and names, replacing unsuitable bytes one for one, so a
 * two-byte UTF-8 character becomes two underscores.
 */
#include "core/output/live_topics.h"

namespace velk {

void appendTopicLevel(std::string& out, std::string_view name) {
  if (name.empty()) {
    out += '_';
    return;
  }
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = byte > 0x20 && byte < 0x7F && c != '/' && c != '+' && c != '#';
    out += plain ? c : '_';
  }
}

std::string topicLevel(std::string_view name) {
  std::string level;
  level.reserve(name.size());
  appendTopicLevel(level, name);
  return level;
}

std::string defaultLivePrefix(std::string_view captureOrReceiverName) {
  std::string_view name = captureOrReceiverName;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  // Only the last extension goes, and a leading dot is no extension: "runs/a.b.bin/" gives
  // "velk/a.b", while ".bin" stays whole.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
    name = name.substr(0, dot);
  return "velk/" + topicLevel(name);
}

}  // namespace velk
