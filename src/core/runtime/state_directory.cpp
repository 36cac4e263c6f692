/*
 * Picks the base directory for persistent state from two environment values: the first that is an
 * absolute path wins, and the home value gets .local/state appended.
 */
#include "core/runtime/state_directory.h"

#include <cstdlib>

namespace velk {
namespace {

std::optional<std::filesystem::path> absolute(const char* value) {
  // getenv gives null for an unset variable, and a path must not be built from null.
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // A relative setting is invalid and ignored, as the base directory rules ask.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> userStateDirectory(const char* xdgStateHome,
                                                        const char* home) {
  if (auto state = absolute(xdgStateHome)) return state;
  if (auto homeDirectory = absolute(home)) return *homeDirectory / ".local" / "state";
  return std::nullopt;
}

std::optional<std::filesystem::path> userStateDirectory() {
  return userStateDirectory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

}  // namespace velk
