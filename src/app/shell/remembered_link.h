#pragma once

#include <optional>
#include <string>

namespace velk {

// The receiver's port as the operator left it, kept in the settings across restarts: the port
// last connected (or given with --port), and whether the app connects to it as it starts.
std::optional<std::string> rememberedPort();
// `named`: the port was given by its path (--port), and is opened so again on a later start
// without --port (a pseudo-terminal, an adapter without a USB serial number).
void rememberPort(const std::string& name, bool named = false);
bool rememberedPortIsNamed();

bool rememberedConnectOnStart();
void rememberConnectOnStart(bool connect);

}  // namespace velk
