#pragma once

#include <filesystem>
#include <optional>

namespace velk {

// Where a program keeps state that should outlive a run but is not worth a backup (logs,
// histories): $XDG_STATE_HOME, or ~/.local/state when that is unset, empty or not absolute.
// Nothing when neither can be found. Pure: the caller reads the environment.
std::optional<std::filesystem::path> userStateDirectory(const char* xdgStateHome, const char* home);

// The same, read from this process's environment.
std::optional<std::filesystem::path> userStateDirectory();

}  // namespace velk
