#pragma once

#include <optional>
#include <string>

namespace velk {

// The receiver's port as the operator left it, kept in the settings across restarts: the port
// last connected (or given with --port), and whether the app connects to it as it starts.
std::optional<std::string> rememberedPort();
void rememberPort(const std::string& name);

bool rememberedConnectOnStart();
void rememberConnectOnStart(bool connect);

}  // namespace velk
