/*
 * Splits a topic into the station's part, the kind of message and the device or tag id. After the
 * prefix is taken off, the fixed endings are tried first, then devices/<id>, then tags/<id>/ with
 * its three endings; a topic that fits none gives nothing, and SiteWatch passes over it.
 */
#include "core/watch/watch_topic.h"

#include <array>
#include <utility>

namespace velk {
namespace {

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The station's part before "/<marker>" ending at `at`, or the whole when the marker starts it.
std::string stationBefore(std::string_view rest, std::size_t at) {
  return at == 0 ? std::string() : std::string(rest.substr(0, at - 1));
}

}  // namespace

std::optional<WatchTopic> watchTopicOf(std::string_view prefix, std::string_view topic) {
  // The length is tested first so that the index below stays inside the topic. The slash keeps
  // "velk2/status" from matching the prefix "velk".
  if (topic.size() <= prefix.size() || topic.substr(0, prefix.size()) != prefix ||
      topic[prefix.size()] != '/')
    return std::nullopt;
  const std::string_view rest = topic.substr(prefix.size() + 1);
  // The kind is read from the topic's end: a station's own part may have levels of its own.
  constexpr std::array<std::pair<std::string_view, WatchTopic::Kind>, 3> kWhole = {{
      {"status", WatchTopic::Kind::Status},
      {"anchors", WatchTopic::Kind::Anchors},
      {"alerts", WatchTopic::Kind::Alerts},
  }};
  for (const auto& [level, kind] : kWhole) {
    if (rest == level) return WatchTopic{"", kind, ""};
    // The equal case has returned already, so rest is longer than the level here and the index
    // cannot wrap below zero.
    if (endsWith(rest, level) && rest[rest.size() - level.size() - 1] == '/')
      return WatchTopic{std::string(rest.substr(0, rest.size() - level.size() - 1)), kind, ""};
  }
  const auto last = rest.rfind('/');
  if (last == std::string_view::npos) return std::nullopt;
  const std::string_view end = rest.substr(last + 1);
  const std::string_view before = rest.substr(0, last);
  // .../devices/<id>
  const auto deviceLevel = before.rfind('/');
  const std::size_t deviceAt = deviceLevel == std::string_view::npos ? 0 : deviceLevel + 1;
  if (before.substr(deviceAt) == "devices" && !end.empty())
    return WatchTopic{stationBefore(rest, deviceAt), WatchTopic::Kind::Device, std::string(end)};
  // .../tags/<id>/raw|track|zone
  WatchTopic::Kind kind;
  if (end == "raw") {
    kind = WatchTopic::Kind::Raw;
  } else if (end == "track") {
    kind = WatchTopic::Kind::Track;
  } else if (end == "zone") {
    kind = WatchTopic::Kind::Zone;
  } else {
    return std::nullopt;
  }
  // For "hall/tags/T1/raw", before is "hall/tags/T1", the id is "T1" and tags is "hall/tags". The
  // marker then starts at 5, and stationBefore() keeps the 4 characters ahead of its slash,
  // "hall".
  const auto idLevel = before.rfind('/');
  if (idLevel == std::string_view::npos) return std::nullopt;
  const std::string_view id = before.substr(idLevel + 1);
  const std::string_view tags = before.substr(0, idLevel);
  const auto tagsLevel = tags.rfind('/');
  const std::size_t tagsAt = tagsLevel == std::string_view::npos ? 0 : tagsLevel + 1;
  if (tags.substr(tagsAt) != "tags" || id.empty()) return std::nullopt;
  return WatchTopic{stationBefore(rest, tagsAt), kind, std::string(id)};
}

}  // namespace velk
