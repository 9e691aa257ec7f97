// A window's downloads: each named and placed by the core's rules, followed by the client to its
// end, and reported exactly once.
#pragma once

#include "shell/win32/win32_shell.hpp"

#include <string>

namespace desktop::win32 {

Status connect_downloads(ShellWindow& window);

// Ends every download of the window `label` still followed (its web view is going, or its browser
// process has gone): each is cancelled, its partial file removed, and, when `report`, reported
// failed (at the end of the run there is nobody left to tell).
void end_downloads(Win32Shell& shell, const std::string& label, bool report);

} // namespace desktop::win32
