// A window's page loads: their start and end, handed to the shell base's rules, which report them
// to the window's handlers and show the shell's error page in place of a page that could not be
// loaded.
#pragma once

#include "shell/win32/win32_shell.hpp"


namespace desktop::win32 {

Status connect_page_loads(ShellWindow& window);

} // namespace desktop::win32
