// The native end of the bridge in the local windows.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

#include <string>
#include <vector>

namespace desktop::gtk {

// The bridge's scripts for a local window: the page-side object (with the call key) in the page's
// world and the relay in an isolated world that alone can reach the native handler. Windows on
// external addresses get no bridge. Call before the window's first load.
void connect_bridge_channel(ShellWindow& window);
// SHA-256 sources ("sha256-...") of the scripts the bridge injects.
std::vector<std::string> bridge_script_hashes(const std::string& bridge_script);

} // namespace desktop::gtk
